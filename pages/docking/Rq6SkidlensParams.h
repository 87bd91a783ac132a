#pragma once
// The depalletizing parameter editor: the root job and safety settings and the active softpack template of the
// depalletizing document. It never talks to a center: it loads a document text, builds a new one from its controls
// when asked, and reports user edits with edited(); the main window caches, shows and deploys the text. Keys it does
// not handle are carried through. Managing the template set is the softpack dialog's.
#include "pages/docking/SkidlensDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace rq6ui {

class Rq6ToggleSwitch;

class Rq6SkidlensParams : public QWidget {
    Q_OBJECT

public:
    explicit Rq6SkidlensParams(QWidget *parent = nullptr);
    ~Rq6SkidlensParams() override;

    // Never emits edited().
    void loadParamsJson(const std::string &json);
    void loadParamsJson(const QByteArray &json) { loadParamsJson(json.toStdString()); }
    // The loaded document with the controls merged in; not stored.
    std::string buildParamsJson() const;
    QString currentTemplateName() const { return QString::fromStdString(currentTemplate); }
    // The built document with the active template's calibration and work area copied into every other template.
    std::string applyCurrentTemplateToOthers(int *changed = nullptr) const;
    // True when the standard size lies inside the size ranges; otherwise the translated faults.
    bool validateTemplateSizes(QStringList *faults) const;

    // The form, one member per control, named after its object name.
    struct Form {
        QVBoxLayout *root = nullptr;
        QHBoxLayout *tmplRow = nullptr;
        QLabel *tmplLbl = nullptr;
        QComboBox *templateSelect = nullptr;
        QPushButton *manageTmplBtn = nullptr;
        QGroupBox *globalBox = nullptr;
        QGridLayout *globalGrid = nullptr;
        QLabel *lblSort = nullptr, *lblSafeDist = nullptr, *lblObstacle = nullptr, *lblTransZ = nullptr;
        QComboBox *sortMethodCombo = nullptr;
        Rq6ToggleSwitch *safetyEnabledChk = nullptr, *transitionChk = nullptr;
        QDoubleSpinBox *safeDistSpin = nullptr, *obstacleSpin = nullptr, *transZSpin = nullptr;
        QGroupBox *sizeBox = nullptr;
        QGridLayout *sizeGrid = nullptr;
        QLabel *lblFill = nullptr, *lblAspect = nullptr, *lblLen = nullptr, *lblLenTo = nullptr, *lblWid = nullptr,
               *lblWidTo = nullptr, *lblStd = nullptr, *lblLayer = nullptr, *lblKeyWord = nullptr,
               *keyWordHint = nullptr;
        QDoubleSpinBox *fillSpin = nullptr, *aspectSpin = nullptr, *lenMinSpin = nullptr, *lenMaxSpin = nullptr,
                       *widMinSpin = nullptr, *widMaxSpin = nullptr, *stdWidSpin = nullptr, *stdLenSpin = nullptr,
                       *layerSpin = nullptr;
        Rq6ToggleSwitch *mergeChk = nullptr, *pcaChk = nullptr;
        QComboBox *keyWordCombo = nullptr;
        QGroupBox *calibBox = nullptr;
        QGridLayout *calibGrid = nullptr;
        QLabel *lblEuler = nullptr, *lblVec = nullptr, *lblOff = nullptr, *lblToolR = nullptr, *lblToolT = nullptr;
        QDoubleSpinBox *eulerXSpin = nullptr, *eulerYSpin = nullptr, *eulerZSpin = nullptr;
        QDoubleSpinBox *vecXSpin = nullptr, *vecYSpin = nullptr, *vecZSpin = nullptr;
        QDoubleSpinBox *offXSpin = nullptr, *offYSpin = nullptr, *offZSpin = nullptr;
        QDoubleSpinBox *toolRXSpin = nullptr, *toolRYSpin = nullptr, *toolRZSpin = nullptr;
        QDoubleSpinBox *toolTXSpin = nullptr, *toolTYSpin = nullptr, *toolTZSpin = nullptr;
        QGroupBox *regionBox = nullptr;
        QGridLayout *regionGrid = nullptr;
        QLabel *lblMin = nullptr, *lblMax = nullptr;
        QSpinBox *minXSpin = nullptr, *minYSpin = nullptr, *minZSpin = nullptr;
        QSpinBox *maxXSpin = nullptr, *maxYSpin = nullptr, *maxZSpin = nullptr;
    };
    const Form &form() const { return ui; }

signals:
    void edited();
    void manageTemplatesRequested();

private:
    void buildForm();
    void connectReactions();
    // Fills the controls from the loaded text and the current template; callers raise `loading`.
    void loadControls();
    void switchTemplate(int index);
    void enforceRangeOrder();
    void refreshKeyWordHint();
    void retranslateOwnTexts();
    SkidlensRootValues rootFromControls() const;
    SkidlensTemplateValues templateFromControls() const;

    Form ui;
    std::string paramsText;
    std::string currentTemplate;
    bool loading = false;
};

} // namespace rq6ui
