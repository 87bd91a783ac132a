#pragma once
// One hand-eye tool per test, its host messages and modal boxes recorded, its store emptied before each test.
#include "handeye/Brisklynx.h"
#include "handeye/BrisklynxForm.h"

#include <gtest/gtest.h>

#include <QPair>
#include <QStringList>

#include <memory>

struct HostRecord {
    QStringList messages;                            // sigShowMessage
    QList<QPair<QString, QStringList>> translated;   // sigShowTranslatedMessage
    QList<QPair<QString, int>> notices;              // timed notices with their times
    QList<QPair<QString, QString>> questions;        // confirmations asked
    bool answer = true;                              // what every confirmation answers
    QStringList results;                             // sigSendTransRes
};

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new tool reading the current store, as after a restart.
    std::unique_ptr<Brisklynx> makeTool(int textIndex = 0, QList<UiText> texts = {});
    // The cell texts of a table, one "a,b,c" line per row, and the column of each row's check box.
    static QStringList rowTexts(const QTableView *table);
    static QList<int> checkBoxColumns(const QTableView *table);
    static QString stored(const char *key);

    std::unique_ptr<Brisklynx> tool;
    Ui::Brisklynx *ui = nullptr;
    HostRecord host;
};
