/*
 * Turns collected camera cards into rows of a QListWidget and moves the highlight between them. A
 * rebuild clears the list, adds a header for each algorithm section and a widget for each card,
 * then updates the counts, runs the filter and restores the kept selection. Rows carry their
 * center key, group id and index as item data, and later lookups go by that data rather than by
 * the widgets. The highlight is separate from the list's current item: it is the card's border
 * colour, so code that changes the current item under blocked signals has to restyle the cards as
 * well.
 */
#include "devices/CameraCards.h"

#include "app/widgets/ElidingLabel.h"

#include "app/RuntimeText.h"
#include "app/i18n/LanguageManager.h"
#include "devices/CameraGroupNames.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace gt = algPlatform::GrpcTypes;

namespace {

// Names come from centers: never read as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// A negative weight leaves the default font's weight, which is what the detail rows use; the name
// and the state pass their own.
QFont pixelFont(int pixels, int weight = -1) {
    QFont font;
    font.setPixelSize(pixels);
    if (weight >= 0) font.setWeight(weight);
    return font;
}

// The value has stretch 1 and the key none, so in a narrow dock the value gives way and the key
// stays readable.
void addCardDetailRow(QVBoxLayout *layout, QWidget *card, const QString &key, const QString &value) {
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    QLabel *keyLabel = plainLabel(key, card);
    auto *valueLabel = new rq6ui::ElidingLabel(value, card);
    valueLabel->setTextFormat(Qt::PlainText);
    keyLabel->setFont(pixelFont(11));
    valueLabel->setFont(pixelFont(11));
    keyLabel->setStyleSheet(QStringLiteral("color:%1;%2").arg(QStringLiteral("#64748B"), QStringLiteral("background:#1B2536;")));
    valueLabel->setStyleSheet(QStringLiteral("color:%1;%2").arg(QStringLiteral("#94A3B8"), QStringLiteral("background:#1B2536;")));
    row->addWidget(keyLabel);
    row->addWidget(valueLabel, 1);
    layout->addLayout(row);
}

// Header rows have no item widget, so a call for one does nothing.
void styleCard(QListWidget *list, QListWidgetItem *item, const char *border) {
    if (QWidget *card = list->itemWidget(item)) card->setStyleSheet(cameraCardStyleSheet(border));
}

} // namespace

// The selector names the object camCard, so the border goes round the card and not round each
// label inside it; a card without that object name would get no border. Both states draw 1 px, so
// highlighting changes the colour without shifting the content.
QString cameraCardStyleSheet(const char *borderColour) {
    return QStringLiteral("QWidget#camCard{background:#1B2536;border:1px solid %1;border-radius:5px;}")
        .arg(QLatin1String(borderColour));
}

// The card is returned without a parent, so the caller must give it an owner, as the rebuild does
// through setItemWidget. Texts are copied into labels and the card keeps no reference to the
// group.
QWidget *makeCameraCard(const gt::VirtualCameraInfo &group, int algorithmType, const QString &fallbackHost,
                        const QString &centerName, bool live, bool listLoaded, const CameraCardContext &context) {
    const QString host = group.ip.empty() ? fallbackHost : QString::fromStdString(group.ip);
    // A missing hook or an empty answer counts as enabled; only an explicit false gives a live
    // card the "not enabled" text. For a card that is not live the flag has no effect.
    std::optional<bool> flag = context.algorithmEnabled ? context.algorithmEnabled(algorithmType) : std::nullopt;
    const bool enabled = live && flag.value_or(true);

    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("camCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(cameraCardStyleSheet(kCameraCardPlain));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(5);

    auto *header = new QHBoxLayout;
    header->setSpacing(7);
    auto *dot = new QLabel(card);
    dot->setObjectName(QStringLiteral("cameraHealthDot"));
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(QStringLiteral("#64748B")));
    // A long group name or ID ends in "…" within the dock's width and shows whole as the tool tip.
    auto *name = new rq6ui::ElidingLabel(
        cameraGroupDisplayName(QString::fromStdString(group.camera_id), QString::fromStdString(group.display_name)), card);
    name->setTextFormat(Qt::PlainText);
    name->setFont(pixelFont(13, 63));
    name->setStyleSheet(QStringLiteral("color:%1;%2").arg(QStringLiteral("#E2E8F0"), QStringLiteral("background:#1B2536;")));
    QLabel *pill = plainLabel(QString(), card);
    pill->setObjectName(QStringLiteral("cameraHealthPill"));
    pill->setAlignment(Qt::AlignCenter);
    pill->setMinimumHeight(22);
    pill->setFont(pixelFont(12, 63));
    if (live)
        pill->setText(enabled ? uiText("状态检测中") : uiText("未启用"));
    else
        pill->setText(listLoaded ? uiText("已缓存") : uiText("离线缓存"));
    // The level does not depend on the enable flag. A live card starts at 1 because its state is
    // still being determined; one that is not live gets 0 when its list was loaded and 1 when it
    // was not.
    const int pillLevel = (live || !listLoaded) ? 1 : 0;
    if (context.badgeStyleSheet) pill->setStyleSheet(context.badgeStyleSheet(pillLevel));
    header->addWidget(dot);
    header->addWidget(name, 1);
    layout->addLayout(header);
    // The state takes a row of its own under the name: beside it, a long state ("Center unreachable") left the name
    // its first letters in the dock's width.
    auto *state = new QHBoxLayout;
    // The indent is the dot's width plus the header's spacing, 8 + 7 = 15 px, which lines the
    // state up with the name above it. It is read from the widgets, so the dot's size and the
    // spacing must be set before this line.
    state->setContentsMargins(dot->width() + header->spacing(), 0, 0, 0);
    state->addWidget(pill);
    state->addStretch(1);
    layout->addLayout(state);

    if (context.showGroupId) addCardDetailRow(layout, card, uiText("ID"), QString::fromStdString(group.camera_id));
    addCardDetailRow(layout, card, uiText("算法"),
                     context.algorithmDisplayName ? context.algorithmDisplayName(algorithmType) : QString());
    addCardDetailRow(layout, card, uiText("相机"), QStringLiteral("%1:%2").arg(host, QString::number(group.port)));
    addCardDetailRow(layout, card, uiText("中台"), centerName.isEmpty() ? fallbackHost : centerName);
    return card;
}

CameraListSelection currentCameraListSelection(const QListWidget *list, const CameraListSelection &fallback) {
    // A header may be the current item too. It carries no role data, so its group id reads as
    // empty and the fallback is returned, as it is for a null list.
    const QListWidgetItem *item = list ? list->currentItem() : nullptr;
    if (item) {
        CameraListSelection s{item->data(kCameraCenterKeyRole).toString(), item->data(kCameraGroupIdRole).toString(),
                              item->data(kCameraIndexRole).toInt()};
        if (!s.groupId.isEmpty()) return s;
    }
    return fallback;
}

void rebuildCameraList(QListWidget *list, QLabel *head, const std::vector<CameraCard> &cards,
                       const CameraCardContext &context, const std::optional<CameraListSelection> &keep,
                       const std::function<void()> &applyFilter) {
    // Must come before clear(), which already changes the current item. The blocker lives until
    // the function returns, so it also covers the filter and the restored selection.
    const QSignalBlocker blocker(list);
    list->clear();
    const auto nameOf = [&context](int type) {
        return context.algorithmDisplayName ? context.algorithmDisplayName(type) : QString();
    };
    for (const CameraListSection &section : cameraListSections(cards)) {
        auto *header = new QListWidgetItem(
            QStringLiteral("%1  (%2)").arg(nameOf(section.algorithmType), QString::number(section.cards.size())), list);
        // Enabled but not selectable, so a header cannot be picked like a card.
        header->setFlags(Qt::ItemIsEnabled);
        header->setForeground(QColor(QStringLiteral("#38BDF8")));
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);

        for (const CameraCard &card : section.cards) {
            // The card only points to its entry and group, so the cache they came from must stay
            // unchanged until the rebuild is done.
            const CenterCacheEntry &entry = *card.entry;
            const QString centerHost = QString::fromStdString(entry.info.ip).trimmed();
            auto *item = new QListWidgetItem(list);
            item->setData(kCameraIndexRole, card.cameraIndex);
            item->setData(kCameraSearchRole, cameraCardSearchText(card, nameOf(card.algorithmType)));
            item->setData(kCameraCenterKeyRole, QString::fromUtf8(card.centerKey));
            item->setData(kCameraGroupIdRole, cameraCardGroupId(*card.group));
            item->setData(kCameraCenterHostRole, centerHost);
            item->setData(kCameraCenterPortRole, entry.info.grpc_port);
            QWidget *widget = makeCameraCard(*card.group, card.algorithmType, centerHost, cameraCardCenterLabel(entry),
                                             card.connectedCenter, entry.online, context);
            widget->setProperty("cameraIndex", card.cameraIndex);
            widget->setProperty("centerKey", QString::fromUtf8(card.centerKey));
            // QListWidget does not size a row to its widget, so the height is passed on by hand,
            // after the card's content is in place. It is at least 68 px: a hint of 54 becomes 68,
            // one of 90 stays.
            QSize hint = widget->sizeHint();
            hint.setHeight(std::max(hint.height(), 68));
            item->setSizeHint(hint);
            list->setItemWidget(item, widget);
        }
    }
    // The counts take a line of their own: a narrow dock wrapped the one-line heading wherever it ran out of room,
    // inside a word too ("1 / 1 グ" / "ループ").
    if (head)
        rq6ui::setRuntimeCountedText(head, QStringLiteral("相机组\n%1 / %2"),
                                     {{QStringLiteral("%n 个中台"), int(cameraCardCenterCount(cards))},
                                      {QStringLiteral("%n 台"), int(cards.size())}});
    // The items are new and all visible, so the filter has to run again on every rebuild, even
    // when there is no selection to restore and the next line returns.
    if (applyFilter) applyFilter();
    if (!keep || keep->centerKey.isEmpty() || keep->groupId.isEmpty()) return;
    QListWidgetItem *kept = nullptr;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (item->data(kCameraCenterKeyRole).toString() != keep->centerKey ||
            item->data(kCameraGroupIdRole).toString() != keep->groupId)
            continue;
        // The first card with the right center and id is held as a fallback while the search goes
        // on for the exact index. With two "virtual_cam" cards at indexes 1 and 3 and a kept index
        // of 3, the first is held, then replaced by the second. A kept index of -1 leaves the
        // first.
        if (!kept) kept = item;
        if (keep->cameraIndex >= 0 && item->data(kCameraIndexRole).toInt() == keep->cameraIndex) {
            kept = item;
            break;
        }
    }
    if (!kept) return;
    list->setCurrentItem(kept);
    styleCard(list, kept, kCameraCardHighlight);
}

bool highlightCameraCard(QListWidget *list, const QString &centerKey, const QString &groupId,
                         const std::vector<gt::VirtualCameraInfo> &groups, const std::function<void(int)> &selectCamera) {
    if (!list || centerKey.isEmpty() || groupId.isEmpty()) return false;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        const QVariant indexData = item->data(kCameraIndexRole);
        if (!indexData.isValid()) continue;
        if (item->data(kCameraCenterKeyRole).toString() != centerKey ||
            item->data(kCameraGroupIdRole).toString() != groupId)
            continue;
        const int index = indexData.toInt();
        // The index was stored at the last rebuild and the groups may have changed since. If a
        // card holds index 1 and only one group is left, it is skipped; the same happens when
        // another group has moved to that position. Cards of other centers hold -1 and drop out
        // here too.
        if (index < 0 || index >= static_cast<int>(groups.size()) ||
            QString::fromStdString(groups[static_cast<std::size_t>(index)].camera_id) != groupId)
            continue;
        const QSignalBlocker blocker(list);
        // With the list's signals blocked the card that was current keeps its highlight unless it is repainted here.
        if (QListWidgetItem *previous = list->currentItem(); previous && previous != item)
            styleCard(list, previous, kCameraCardPlain);
        list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        styleCard(list, item, kCameraCardHighlight);
        // Runs while the list's signals are still blocked, with the card already current and
        // highlighted. When no card qualifies, the callback is not called and the former selection
        // stays as it was.
        if (selectCamera) selectCamera(index);
        return true;
    }
    return false;
}
