// A depalletizing parameter document as a camera group sends it or a user types it, taken the way the editor and the
// softpack dialog take it: read, written back through the template and root values, its templates listed, copied
// into each other and edited as a set. Nothing may throw, and what is written must read back as written.
#include "pages/docking/SkidlensDocument.h"
#include "pages/docking/SoftpackTemplates.h"

#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    rq6ui::SkidlensJson doc = rq6ui::parseSkidlensDocument(text);
    FUZZ_CHECK(doc.is_object());
    const std::string dumped = rq6ui::dumpSkidlensDocument(doc);
    FUZZ_CHECK(rq6ui::dumpSkidlensDocument(rq6ui::parseSkidlensDocument(dumped)) == dumped); // stable once written

    const rq6ui::SkidlensRootValues root = rq6ui::readSkidlensRoot(doc);
    FUZZ_CHECK(root.sortMethod >= 0 && root.sortMethod <= 4);
    FUZZ_CHECK(std::isfinite(root.safetyDistance) && std::isfinite(root.transitionZ));

    const QStringList names = rq6ui::skidlensTemplateNames(doc);
    const QString active = rq6ui::resolvedActiveTemplate(doc);
    FUZZ_CHECK(names.isEmpty() || names.contains(active));
    FUZZ_CHECK(rq6ui::softpackRows(doc).size() == names.size());

    // The active template written back from its own values reads back the same.
    const rq6ui::SkidlensTemplateValues values = rq6ui::readSkidlensTemplate(doc, active);
    for (double v : {values.fillRate, values.lengthMax, values.widthMin, values.standardLength, values.levelHeight})
        FUZZ_CHECK(std::isfinite(v));
    for (int i = 0; i < 3; ++i) FUZZ_CHECK(std::abs(values.boxMin[std::size_t(i)]) <= 100000);
    rq6ui::SkidlensJson written = doc;
    rq6ui::writeSkidlensRoot(written, root);
    rq6ui::writeSkidlensTemplate(written, active, values);
    if (!active.isEmpty()) {
        const rq6ui::SkidlensTemplateValues back = rq6ui::readSkidlensTemplate(written, active);
        FUZZ_CHECK(back.boxMin == values.boxMin && back.boxMax == values.boxMax);
        FUZZ_CHECK(back.keyWord == values.keyWord && back.levelHeight == values.levelHeight);
        FUZZ_CHECK(rq6ui::skidlensTemplateNames(written).contains(active));
        // Only the active template is written: every other one stays as it was, whatever its name holds (U+0000).
        const auto found = doc.find("templates");
        if (found != doc.end() && found->is_object()) {
            const rq6ui::SkidlensJson &before = *found, &after = written.at("templates");
            const std::string key = active.toStdString();
            for (auto it = before.begin(); it != before.end(); ++it)
                if (it.key() != key) FUZZ_CHECK(after.contains(it.key()) && after.at(it.key()) == it.value());
            FUZZ_CHECK(after.size() == before.size() + (before.contains(key) ? 0 : 1));
        }
    }
    rq6ui::skidlensSizeFaults(values);
    FUZZ_CHECK(rq6ui::copyTemplateCalibrationToOthers(written, active) <= names.size());

    // The softpack dialog's edits on its working copy.
    rq6ui::SkidlensJson working = rq6ui::softpackWorkingDocument(text);
    FUZZ_CHECK(working.is_object() && working["templates"].is_object());
    const int before = rq6ui::softpackCount(working);
    rq6ui::addSoftpack(working, QStringLiteral(" fuzz "));
    rq6ui::copySoftpack(working, QString(), QStringLiteral("fuzz_copy"));
    if (!names.isEmpty()) rq6ui::deleteSoftpack(working, names.first());
    FUZZ_CHECK(rq6ui::softpackCount(working) >= 1 && rq6ui::softpackCount(working) <= before + 2);
    return 0;
}
