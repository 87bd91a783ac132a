// A protocol rule file as it is chosen for upload: a file that is accepted holds exactly the bytes read, has no NUL
// byte anywhere and is one JSON object within the nesting limit, so that the center reads what was checked.
#include "batch/ProtocolRuleUpload.h"
#include "outside/OutsideJson.h"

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
    QString error;
    const auto files = rq6batch::loadProtocolRuleFiles({QString::fromStdString(path)}, &error);
    FUZZ_CHECK(files.empty() != error.isEmpty());
    if (files.empty()) return 0;
    FUZZ_CHECK(files.size() == 1);
    const QByteArray &content = files[0].content;
    FUZZ_CHECK(std::size_t(content.size()) == size && std::equal(content.begin(), content.end(), data));
    FUZZ_CHECK(!content.contains('\0'));
    FUZZ_CHECK(rq6outside::parseJson(std::string_view(content.constData(), std::size_t(content.size()))).is_object());
    return 0;
}
