// A protocol rule file as it is chosen for upload: a file that is accepted holds exactly the bytes read, has no NUL
// byte anywhere and is one JSON object within the nesting limit, so that the center reads what was checked. The rule
// editor's form of any rule holds no character that its text box would turn into another, and an accepted rule
// shown there means the same document.
#include "batch/ProtocolRuleUpload.h"
#include "outside/OutsideJson.h"
#include "protocols/ProtocolRuleText.h"

#include "fuzz/FuzzFiles.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

const std::string &folder() {
    static const std::string path = fuzzFolder("rules");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = folder() + "/rule.json";
    writeFuzzFile(path, data, size);
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString shown = rq6protocols::ruleTextForEditor(bytes);
    // Left alone only after a backslash, where no valid document has one.
    int mangledLeft = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const ushort u = shown[i].unicode();
        if (u == 0x00A0 || u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) {
            FUZZ_CHECK(i > 0 && shown[i - 1] == QLatin1Char('\\'));
            ++mangledLeft;
        }
    }
    QString error;
    const auto files = rq6batch::loadProtocolRuleFiles({QString::fromStdString(path)}, &error);
    FUZZ_CHECK(files.empty() != error.isEmpty());
    if (files.empty()) return 0;
    FUZZ_CHECK(files.size() == 1);
    const QByteArray &content = files[0].content;
    FUZZ_CHECK(std::size_t(content.size()) == size && std::equal(content.begin(), content.end(), bytes.begin()));
    FUZZ_CHECK(!content.contains('\0'));
    const nlohmann::json document = rq6outside::parseJson(std::string_view(content.constData(), std::size_t(content.size())));
    FUZZ_CHECK(document.is_object());
    FUZZ_CHECK(mangledLeft == 0);
    FUZZ_CHECK(rq6outside::parseJson(shown.toStdString()) == document);
    return 0;
}
