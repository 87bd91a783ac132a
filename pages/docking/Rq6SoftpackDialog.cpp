/*
 * Lets the user add, copy, activate and delete depalletizing templates in a list, editing a parsed
 * JSON document in memory. The edit slots pass that document to a softpack function, then either
 * rebuild the table from it or log a warning, so the table is only a view plus the selection. Name
 * input, log lines, the discard question and the final text all go through the hooks. The text
 * dumped at opening is the baseline that decides whether closing has to ask.
 */
#include "pages/docking/Rq6SoftpackDialog.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Retranslation.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rq6ui {

namespace {

// The text is the Chinese source string; the constructor has the finished widget tree retranslated
// in one go.
QPushButton *button(QWidget *parent, const char *name, const char *text, const char *role) {
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("role", QString::fromLatin1(role));
    return b;
}

QLabel *faintLabel(QWidget *parent, const char *name, const char *text) {
    auto *l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setProperty("role", QStringLiteral("faint"));
    return l;
}

} // namespace

// The order matters: widgets first, then translation, then the working copy and the table pointer,
// and only then the first refresh, which reads both.
Rq6SoftpackDialog::Rq6SoftpackDialog(QWidget *window, const std::string &currentParams, Hooks h)
    : QDialog(window), ui(std::make_unique<Form>()), hooks(std::move(h)) {
    setObjectName(QStringLiteral("Rq6SoftpackDialog"));
    setProperty("role", QStringLiteral("featureDialog"));
    // Qt deletes the dialog once it has closed, so it must be created with new, and plain pointers
    // to it dangle afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("管理软包(产品库 · 参数模板 · 跨相机通用)"));
    resize(640, 440);

    ui->dlgLayout = new QVBoxLayout(this);
    ui->dlgLayout->setObjectName(QStringLiteral("dlgLayout"));
    ui->dlgLayout->setSpacing(14);
    ui->dlgLayout->setContentsMargins(16, 16, 16, 16);
    ui->listBox = new QGroupBox(QStringLiteral("软包列表"), this);
    ui->listBox->setObjectName(QStringLiteral("listBox"));
    ui->listBox->setProperty("role", QStringLiteral("card"));
    ui->listBoxLayout = new QVBoxLayout(ui->listBox);
    ui->listBoxLayout->setObjectName(QStringLiteral("listBoxLayout"));
    ui->listBoxLayout->setSpacing(10);
    ui->listBoxLayout->setContentsMargins(12, 34, 12, 12);
    ui->softpackTable = new QTableWidget(0, 4, ui->listBox);
    ui->softpackTable->setObjectName(QStringLiteral("softpackTable"));
    ui->softpackTable->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("标准尺寸(长×宽)"), QStringLiteral("分层高度"), QStringLiteral("当前")});
    ui->softpackTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->softpackTable->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->softpackTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->softpackTable->horizontalHeader()->setStretchLastSection(true);
    // Each column as wide as its title or its widest value: a fixed width cut the longer titles of other languages.
    for (int column = 0; column < 3; ++column)
        ui->softpackTable->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    ui->softpackTable->verticalHeader()->hide();
    ui->listBoxLayout->addWidget(ui->softpackTable);
    ui->btnRow = new QHBoxLayout;
    ui->btnRow->setObjectName(QStringLiteral("btnRow"));
    ui->btnRow->setSpacing(8);
    ui->hint = faintLabel(ui->listBox, "hint", "逐字段编辑在「软包拆垛」页;此处管理模板增删与切换");
    ui->hint->setWordWrap(true);
    ui->activeBtn = button(ui->listBox, "activeBtn", "设为当前", "secondary");
    ui->removeBtn = button(ui->listBox, "removeBtn", "删除", "secondary");
    ui->copyBtn = button(ui->listBox, "copyBtn", "复制当前", "secondary");
    ui->newBtn = button(ui->listBox, "newBtn", "新建软包", "primary");
    ui->btnRow->addWidget(ui->hint, 1);
    ui->btnRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (QPushButton *b : {ui->activeBtn, ui->removeBtn, ui->copyBtn, ui->newBtn}) ui->btnRow->addWidget(b);
    ui->listBoxLayout->addLayout(ui->btnRow);
    ui->dlgLayout->addWidget(ui->listBox);
    ui->footerRow = new QHBoxLayout;
    ui->footerRow->setObjectName(QStringLiteral("footerRow"));
    ui->applyHint = faintLabel(this, "applyHint", "「完成」即写回参数(需再「下发参数」生效)");
    ui->applyHint->setWordWrap(true);
    ui->closeBtn = button(this, "closeBtn", "完成", "primary");
    ui->footerRow->addWidget(ui->applyHint, 1);
    ui->footerRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui->footerRow->addWidget(ui->closeBtn);
    ui->dlgLayout->addLayout(ui->footerRow);
    // Runs after the last widget is built, so that their texts are all in the tree, and before the
    // table has rows.
    LanguageManager::retranslateTree(this);

    context.window = window;
    context.document = std::make_shared<SkidlensJson>(softpackWorkingDocument(currentParams));
    // Dumped from the working copy instead of kept from currentParams, so that both sides of the
    // later comparison come from the same serializer and mere differences in spacing do not count
    // as edits.
    openedText = dumpSkidlensDocument(*context.document);
    context.table = ui->softpackTable;
    refreshSoftpackTable();

    connect(ui->newBtn, &QPushButton::clicked, this, &Rq6SoftpackDialog::onSoftpackAddClicked);
    connect(ui->copyBtn, &QPushButton::clicked, this, &Rq6SoftpackDialog::onSoftpackCopyClicked);
    connect(ui->activeBtn, &QPushButton::clicked, this, &Rq6SoftpackDialog::onSoftpackSetCurrentClicked);
    connect(ui->removeBtn, &QPushButton::clicked, this, &Rq6SoftpackDialog::onSoftpackDeleteClicked);
    connect(ui->closeBtn, &QPushButton::clicked, this, &Rq6SoftpackDialog::onSoftpackDoneClicked);
}

Rq6SoftpackDialog::~Rq6SoftpackDialog() = default;

// The pattern is translated before the argument goes in, because the lookup needs the source text
// with its %1 still there. A null argument means the line has no placeholder; an empty but
// non-null one is still filled in.
void Rq6SoftpackDialog::log(const char *source, const QString &argument) {
    if (!hooks.appendLog) return;
    QString line = LanguageManager::translate(QString::fromUtf8(source));
    if (!argument.isNull()) line = line.arg(argument);
    hooks.appendLog(line);
}

// Rebuilds the rows from the document. Clearing them also drops the current row, so a selection
// does not carry over an edit.
void Rq6SoftpackDialog::refreshSoftpackTable() {
    QTableWidget *table = context.table;
    table->setRowCount(0);
    for (const SoftpackRow &row : softpackRows(*context.document)) {
        const int r = table->rowCount();
        table->insertRow(r);
        // The order follows the header labels set in the constructor; a new column needs a change
        // there, here and in the loop bound.
        const QString cells[] = {row.name, row.standardSize, row.layerHeight,
                                 row.active ? QStringLiteral("★") : QString()};
        for (int c = 0; c < 4; ++c) {
            // The cells are the document's names and values, never interface texts, whatever the language.
            auto *item = new QTableWidgetItem(cells[c]);
            item->setData(kRetranslationKeepRole, true);
            table->setItem(r, c, item);
        }
        // selectedSoftpackName reads the name from this role, so the visible text of the first
        // cell can change without breaking the edits.
        table->item(r, 0)->setData(Qt::UserRole, row.name);
    }
}

// Gives an empty string when no row is current, since currentRow is then -1; the slots that use it
// pass that on and let the softpack functions decide.
std::string Rq6SoftpackDialog::selectedSoftpackName() const {
    const int row = context.table->currentRow();
    const QTableWidgetItem *item = row >= 0 ? context.table->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

void Rq6SoftpackDialog::onSoftpackAddClicked() {
    QString typed;
    if (!hooks.askName ||
        !hooks.askName(this, LanguageManager::translate(QStringLiteral("新建软包")),
                       LanguageManager::translate(QStringLiteral("请输入软包名称:")), QString(), &typed))
        return;
    switch (addSoftpack(*context.document, typed)) {
    case SoftpackEdit::Exists:
        log("[WARN] 软包「%1」已存在", typed.trimmed());
        return;
    case SoftpackEdit::Done:
        refreshSoftpackTable();
        return;
    default:
        return; // an empty name ends silently
    }
}

void Rq6SoftpackDialog::onSoftpackCopyClicked() {
    // An empty selection is passed on too, so softpackCopySource settles which template is meant.
    // Its answer is checked against the document's names before the user is asked for a new one.
    const QString source =
        softpackCopySource(*context.document, QString::fromStdString(selectedSoftpackName()));
    if (source.isEmpty() || !skidlensTemplateNames(*context.document).contains(source)) {
        log("[WARN] 请先选中要复制的软包");
        return;
    }
    QString typed;
    if (!hooks.askName ||
        !hooks.askName(this, LanguageManager::translate(QStringLiteral("复制软包")),
                       LanguageManager::translate(QStringLiteral("新软包名称:")), source + QStringLiteral("_copy"),
                       &typed))
        return;
    switch (copySoftpack(*context.document, source, typed)) {
    case SoftpackEdit::Exists:
        log("[WARN] 软包「%1」已存在", typed.trimmed());
        return;
    case SoftpackEdit::Done:
        refreshSoftpackTable();
        return;
    default:
        return;
    }
}

void Rq6SoftpackDialog::onSoftpackSetCurrentClicked() {
    if (setCurrentSoftpack(*context.document, QString::fromStdString(selectedSoftpackName())) != SoftpackEdit::Done) {
        log("[WARN] 请先选中一个软包");
        return;
    }
    refreshSoftpackTable();
}

void Rq6SoftpackDialog::onSoftpackDeleteClicked() {
    // The document itself refuses to lose its last template; a result other than that or Done ends
    // in the hint to select one.
    switch (deleteSoftpack(*context.document, QString::fromStdString(selectedSoftpackName()))) {
    case SoftpackEdit::LastOne:
        log("[WARN] 至少保留一个软包模板");
        return;
    case SoftpackEdit::Done:
        refreshSoftpackTable();
        return;
    default:
        log("[WARN] 请先选中一个软包");
        return;
    }
}

// After accept() the edits have already been offered to the done hook, so nothing counts as
// unsaved. Before that the whole text is compared, so edits that cancel each other out count as no
// change.
bool Rq6SoftpackDialog::hasUnsavedChanges() const {
    return result() != QDialog::Accepted && dumpSkidlensDocument(*context.document) != openedText;
}

void Rq6SoftpackDialog::closeWithoutAsking() {
    // Cleared first because close() on a visible dialog runs reject(), which would otherwise ask.
    askBeforeDiscarding = false;
    close();
}

// Escape and the window's close button both arrive here. Returning without calling the base class
// keeps the dialog visible, and Qt then ignores the close event. The checks run from cheap to
// costly: the document is dumped only if asking is still on, and the user is asked only if the
// text differs.
void Rq6SoftpackDialog::reject() {
    if (askBeforeDiscarding && hasUnsavedChanges() && hooks.mayDiscardEdits && !hooks.mayDiscardEdits(this)) return;
    QDialog::reject();
}

void Rq6SoftpackDialog::onSoftpackDoneClicked() {
    const std::string text = dumpSkidlensDocument(*context.document);
    const int count = softpackCount(*context.document);
    // The text goes out before accept(), which closes the dialog without passing through reject(),
    // so no discard question follows.
    if (hooks.done) hooks.done(text, count);
    accept();
}

} // namespace rq6ui
