#pragma once

// Paths of the result files a center keeps under "camera_data/<camera group>/<algorithm>/...".

#include <QString>

// The text after the last "." of the last path part, in lower case; empty when the last part has no ".".
QString resultFileExtension(const QString &path);
// The path without that extension and its dot.
QString pathWithoutExtension(const QString &path);
// The algorithm folder under "camera_data/<camera>/", or the translated "(根)" for files directly in the group's
// folder and for paths outside it.
QString algorithmFolderLabel(const QString &camera, const QString &relPath);
