#pragma once

// The one built-in name of each algorithm, for every place that names an algorithm without a center's catalogue at
// hand (the batch tool, the export filters, the protocol and camera-group dialogs before a catalogue arrived). The
// names are Chinese source texts, translated where they are shown, so that one algorithm reads the same everywhere,
// whatever a center's catalogue calls it (see shownAlgorithmName in app/i18n/TextForms.h).
// Header only: the protocol library, which links no window code, uses it too.

#include <QString>

namespace rq6ui {

// The types this client names itself; a center may list others.
inline bool isKnownAlgorithmType(int algorithmType) { return algorithmType >= 0 && algorithmType <= 6; }

// The built-in, untranslated family name of an algorithm type ("未知算法" for an unknown one).
inline QString algorithmFamilyName(int algorithmType) {
    switch (algorithmType) {
    case 0: return QStringLiteral("通用算法");
    case 1: return QStringLiteral("软包拆垛");
    case 2: return QStringLiteral("人体安全");
    case 3: return QStringLiteral("托盘对接");
    case 4: return QStringLiteral("智能抓取");
    case 5: return QStringLiteral("库位检测");
    case 6: return QStringLiteral("体积检测");
    default: return QStringLiteral("未知算法");
    }
}

// The library key of an algorithm type ("Skidlens", "Orvale", ...); empty for an unknown type.
inline QString algorithmLibraryKey(int algorithmType) {
    static const char *const keys[] = {"Kestrune", "Skidlens", "Orvale", "Berthwise", "Dorasel", "Tallyform", "Voxanta"};
    if (!isKnownAlgorithmType(algorithmType)) return {};
    return QLatin1String(keys[algorithmType]);
}

} // namespace rq6ui
