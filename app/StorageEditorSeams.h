#pragma once

// The modal editors that the storage and box roads of the window open, replaceable so that tests script them. The
// defaults run the real dialogs.

#include "editors/DepthBoxOpener.h"
#include "live/render/ColorCloudFwd.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace rq6ui {

class RgbRoiEditorDialog;

struct StorageEditorSeams {
    // Runs the filled 2D slot editor; the dialog's result code.
    std::function<int(RgbRoiEditorDialog &dialog)> execRgbEditor;
    // The six-face box editor on the cloud; nullopt when it was not accepted.
    std::function<std::optional<DepthBoxValues>(QWidget *parent, const DepthBoxEditRequest &request,
                                                tarNel::ColorCloudPtr cloud)>
        runBoxEditor;
    // A one-line text prompt; nullopt when cancelled.
    std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &label,
                                         const QString &text)>
        askText;
};

} // namespace rq6ui
