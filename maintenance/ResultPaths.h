#pragma once

// Paths of the result files a center keeps under "camera_data/<camera group>/<algorithm>/...".

#include <QString>

// The text after the last "." of the last path part, in lower case; empty when the last part has no ".".
QString resultFileExtension(const QString &path);
// The path without that extension and its dot.
QString pathWithoutExtension(const QString &path);
// The algorithm folder under "camera_data/<camera>/", or the translated "(根)" for files directly in the group's
// folder and for paths outside it; an algorithm folder with an empty name gets the "未命名 #%1" placeholder with its
// position in the path.
QString algorithmFolderLabel(const QString &camera, const QString &relPath);
// The file name offered when the result JSON of an image is saved: the JSON file's own name, or the image's with
// ".json". The center names both, so what goes to the save dialog is a plain name: the last part after any "/" or
// "\\", without NUL or other control characters, and never empty or only dots ("result" then).
QString suggestedJsonName(const QString &imagePath, const QString &jsonPath);
