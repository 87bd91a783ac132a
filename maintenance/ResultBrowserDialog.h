#pragma once

#include "app/DialogWorker.h"
#include "client/CenterClient.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// Browses the result images a center stored for a camera group ("camera_data/<group>/<algorithm>/..."), shows an
// image with the result JSON of the same base name, and saves that JSON locally. Kept by the main window once made;
// closing only hides it. Network work runs on the dialog's worker with the dialog's own client.
class ResultBrowserDialog : public QDialog {
    Q_OBJECT

public:
    using SaveFilePicker =
        std::function<QString(QWidget *parent, const QString &caption, const QString &name, const QString &filter)>;
    using Warning = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

    explicit ResultBrowserDialog(QWidget *parent = nullptr);
    ~ResultBrowserDialog() override;

    // While a job runs the endpoint waits as pending and is applied (with a reload) once the job has ended.
    void setCenterEndpoint(const QString &host, quint16 port);
    void setSaveFilePicker(SaveFilePicker picker) { m_savePicker = std::move(picker); }
    void setWarning(Warning warning) { m_warning = std::move(warning); }

    void reload();
    void loadSelectedImage();
    void fillImageList();
    void saveJson();
    void retranslate();
    QString currentCameraKey() const;

    bool isBusy() const { return m_worker.isBusy(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Listing {
        std::vector<std::string> cameras;
        std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> groups;
        std::vector<algPlatform::GrpcTypes::ExportFileEntry> files;
        int code = 0;
        std::string message;
    };
    struct Image {
        std::string imageBytes;
        std::string jsonBytes;
        QString imagePath;
        QString jsonPath;
        QImage decoded;
    };

    void buildForm();
    void applyEndpoint(const QString &host, quint16 port);
    void onBusyChanged(bool busy);
    void onPendingTimer();
    void onListing(const Listing &listing);
    void onImage(const Image &image);
    void fillCameraCombo(const std::vector<std::string> &cameras);
    void fillAlgorithmCombo();
    QString displayResultPath(const QString &relPath, const QString &camera) const;
    bool ensureConnected();

    QString m_host;
    quint16 m_port = 50051;
    algPlatformGrpc::CenterClient m_client;
    bool m_connected = false;

    QLabel *m_cameraLabel = nullptr;
    QComboBox *m_cameraCombo = nullptr;
    QLabel *m_algorithmLabel = nullptr;
    QComboBox *m_algorithmCombo = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QListWidget *m_imageList = nullptr;
    QLabel *m_imageLabel = nullptr;
    QPlainTextEdit *m_jsonView = nullptr;
    QPushButton *m_saveJsonButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_closeButton = nullptr;

    QTimer m_pendingTimer;
    std::vector<algPlatform::GrpcTypes::ExportFileEntry> m_files;
    QString m_currentJson;
    QByteArray m_currentJsonBytes;
    QString m_suggestedJsonName;
    QHash<QString, QString> m_cameraNames;
    QString m_pendingHost;
    quint16 m_pendingPort = 50051;
    bool m_pendingChanged = false;
    SaveFilePicker m_savePicker;
    Warning m_warning;
    // Last: destroyed first, so that no job outlives the client it uses.
    DialogWorker m_worker{this};
};
