// A docking parameter document as a camera group sends it, loaded into the docking editor the way the window loads
// a fetch, built back for a deploy and validated; the P3D branch also goes through the template functions. The
// built document must be a JSON object that reloads to itself.
#include "live/ResultReaders.h"
#include "pages/docking/P3dParams.h"
#include "pages/docking/Rq6BerthwiseParams.h"

#include "fuzz/FuzzCheck.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Fontconfig keeps the fonts that the offscreen platform matched for text layout, and the platform plugin its screen,
// until the process ends; Qt's per-thread font cache outlives the thread storage that would free it at exit (Qt says
// "QThreadStorage: Thread ... exited after QThreadStorage ... destroyed"). Those blocks are Qt's and fontconfig's, not
// the editor's.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libqoffscreen.so\nleak:QFontCache\nleak:QFontDatabase::load\n";
}
// Qt is built without frame pointers: only the slow unwinder sees fontconfig on the stack of such a block.
extern "C" const char *__asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace {

rq6ui::Rq6BerthwiseParams &editor() {
    static int argc = 1;
    static char name[] = "fuzz-docking-editor";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    static rq6ui::Rq6BerthwiseParams instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64 * 1024) return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    rq6ui::Rq6BerthwiseParams &e = editor();
    e.loadParamsJson(text);
    const QByteArray built = e.buildParamsJson();
    const rq6ui::json document = rq6ui::parseResultJson(std::string_view(built.constData(), std::size_t(built.size())));
    FUZZ_CHECK(document.is_object());
    FUZZ_CHECK(document["common"].is_object() && document["ai"].is_object());
    FUZZ_CHECK(!document["common"].contains("R") && !document.contains("save"));
    e.validate();
    e.loadParamsJson(built);
    FUZZ_CHECK(e.hasLoadedParams());
    FUZZ_CHECK(e.buildParamsJson() == built);

    const rq6ui::json parsed = rq6ui::parseResultJson(std::string_view(text.constData(), std::size_t(text.size())));
    // A mounting orientation the document names goes back as it came, whatever its form (2.0, 7, "2").
    if (parsed.is_object() && parsed.contains("common") && parsed["common"].is_object() &&
        parsed["common"].contains("orientation"))
        FUZZ_CHECK(document["common"]["orientation"] == parsed["common"]["orientation"]);
    const rq6ui::json p3d = parsed.is_object() && parsed.contains("p3d") ? parsed["p3d"] : parsed;
    const rq6ui::json part = rq6ui::p3dTemplateFields(p3d);
    FUZZ_CHECK(part.size() <= 21);
    rq6ui::validateP3dTemplate(p3d);
    for (const rq6ui::P3dFieldSpec &field : rq6ui::kP3dFieldSpecs)
        if (rq6ui::p3dValueInRange(p3d, field))
            FUZZ_CHECK(rq6ui::p3dNumberOr(p3d, field.key, field.minimum - 1) >= field.minimum);
    return 0;
}
