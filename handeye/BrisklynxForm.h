#pragma once
// The hand-eye tool's widget tree: one member per widget and layout, each named after its object name.

#include <QString>

class QCheckBox;
class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace Ui {

class Brisklynx {
public:
    // Builds the tree into the dialog (sizes, settings, start states) and gives it its texts.
    void setupUi(QDialog *dialog);
    // The static texts as Chinese sources; the language manager translates them.
    void retranslateUi(QDialog *dialog);
    // An accuracy view without a figure says "n/a" in the interface language; the views that still say so follow a
    // language switch.
    void showNotAvailable(QLabel *label);
    void showNotAvailable(QPlainTextEdit *view);
    void retranslateNotAvailable();
    QString notAvailable = QStringLiteral("n/a"); // as the views show it now

    QVBoxLayout *verticalLayout_2 = nullptr;
    // The rows scroll on screens lower than the window's natural height.
    QScrollArea *brisklynxScrollArea = nullptr;
    QWidget *brisklynxBody = nullptr;
    QVBoxLayout *brisklynxBodyLayout = nullptr;

    QHBoxLayout *horizontalLayout_7 = nullptr;
    QGroupBox *robotCoordGroupBox = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QTableView *robotPointsTable = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QLineEdit *robotPointInput = nullptr;
    QPushButton *robotAppendButton = nullptr;
    QPushButton *robotPasteButton = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QPushButton *robotRemoveButton = nullptr;
    QPushButton *robotRemoveAllButton = nullptr;
    QCheckBox *leftHandedCheckBox = nullptr;

    QGroupBox *cameraCoordGroupBox = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QTableView *cameraPointsTable = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLineEdit *cameraPointInput = nullptr;
    QPushButton *cameraAppendButton = nullptr;
    QPushButton *cameraPasteButton = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QPushButton *cameraRemoveButton = nullptr;
    QPushButton *cameraRemoveAllButton = nullptr;
    QHBoxLayout *horizontalLayout_11 = nullptr;
    QLabel *markerImageLabel = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QCheckBox *autoAddCheckBox = nullptr;
    QPushButton *detectMarkerButton = nullptr;

    QHBoxLayout *horizontalLayout_3 = nullptr;
    QPushButton *calibrateButton = nullptr;
    QPushButton *applyToProjectButton = nullptr;

    QHBoxLayout *horizontalLayout_6 = nullptr;
    QGroupBox *toolOffsetGroupBox = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QLabel *toolOffsetHintLabel = nullptr;
    QLabel *toolOffsetVerifyLabel = nullptr;
    QHBoxLayout *horizontalLayout_8 = nullptr;
    QLabel *eulerAngleLabel = nullptr;
    QDoubleSpinBox *toolRxSpinBox = nullptr;
    QDoubleSpinBox *toolRySpinBox = nullptr;
    QDoubleSpinBox *toolRzSpinBox = nullptr;
    QHBoxLayout *horizontalLayout_9 = nullptr;
    QLabel *toolOffsetLabel = nullptr;
    QDoubleSpinBox *teachXSpinBox = nullptr;
    QDoubleSpinBox *teachYSpinBox = nullptr;
    QDoubleSpinBox *teachZSpinBox = nullptr;
    QHBoxLayout *horizontalLayout_12 = nullptr;
    QLabel *teachCameraLabel = nullptr;
    QLineEdit *teachCameraEdit = nullptr;
    QHBoxLayout *horizontalLayout_13 = nullptr;
    QLabel *teachRobotLabel = nullptr;
    QLineEdit *teachRobotEdit = nullptr;
    QHBoxLayout *horizontalLayout_10 = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *teachButton = nullptr;

    QGroupBox *accuracyGroupBox = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QLabel *currentMatrixTitleLabel = nullptr;
    QPlainTextEdit *currentMatrixView = nullptr;
    QLabel *calibrationErrorTitleLabel = nullptr;
    QLabel *calibrationErrorLabel = nullptr;
    QLabel *pointErrorTitleLabel = nullptr;
    QPlainTextEdit *pointErrorView = nullptr;
    QPushButton *convertToRobotButton = nullptr;
    QLineEdit *accuracyCameraInput = nullptr;
    QLineEdit *accuracyRobotOutput = nullptr;

    QDialogButtonBox *buttonBox = nullptr;
};

} // namespace Ui
