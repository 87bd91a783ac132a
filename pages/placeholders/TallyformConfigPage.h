#pragma once

class QPushButton;
class QWidget;

// Stands in for the storage-slot configuration form until the real one joins: the two buttons the window's
// construction retitles and hides.
class Ui_TallyformConfigPage {
public:
    QPushButton *overheadBtn = nullptr;
    QPushButton *stkDepthBoxBtn = nullptr;

    void setupUi(QWidget *page);
};
