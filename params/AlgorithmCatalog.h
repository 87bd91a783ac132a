#pragma once

// The center's algorithm catalogue as the window keeps it: per algorithm type the display name, the parameter
// schema for the form and whether the algorithm registered on the center. Filled on every successful center
// connection; a later center overwrites only the types it lists. GUI thread only.

#include "app/AlgorithmNames.h"
#include "client/CenterTypes.h"

#include <QHash>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rq6ui {

struct AlgorithmCatalogTables {
    std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> algorithmCatalog; // the last one, server order
    bool catalogReceived = false;
    QHash<int, QString> algorithmNames;           // never removed
    QHash<int, QString> algorithmEnglishNames;    // the catalogue's `name_en`, where it gave one; never removed
    QHash<int, std::string> algorithmSchemas;     // never removed
    QHash<int, bool> algorithmRegistered;         // never removed
    QHash<int, QString> algorithmRegisterErrors;  // raw center texts of the last catalogue's failures

    // The display name in the current language (shownAlgorithmName): the client's own name of a type it knows; for
    // another type the catalogue's name, and the family name ("未知算法") where the catalogue did not name it.
    QString displayName(int algorithmType) const;
    // The types of the last catalogue, ascending, each once.
    std::vector<int> catalogTypes() const;
};

// One line for the operation log together with its alarm (level 2).
struct CatalogReport {
    QString logLine;
    QString alarmTitle;
    QString alarmDetail;
    // The alarm's title and detail composed again in the language of the moment (the center's error as sent).
    std::function<std::pair<QString, QString>()> alarmAgain;
};

// Takes the catalogue into the tables and returns what to log and raise, in order.
std::vector<CatalogReport> applyAlgorithmCatalog(AlgorithmCatalogTables &tables,
                                                 const std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> &list);

// The docking schema without `properties.common.properties.R`, compact; any other text unchanged.
std::string stripDockingSchemaRotation(const std::string &schema);

} // namespace rq6ui
