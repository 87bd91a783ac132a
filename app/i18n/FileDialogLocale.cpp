#include "app/i18n/FileDialogLocale.h"

#include "app/i18n/LanguageManager.h"

#include <QByteArray>
#include <QDateTime>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <limits>

namespace {

// The columns of Qt's file system model.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// Suffixes of the files a user opens or saves here: Qt's file dialog calls a file's type by its suffix, in its own
// translation ("json ファイル").
const char *const kTypeSamples[] = {"json", "jpeg", "yaml", "png", "pcd", "bin", "txt", "gz"};

class LanguageFileDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override {
        if (role == Qt::DisplayRole && (index.column() == kSizeColumn || index.column() == kDateColumn)) {
            auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
            const QModelIndex source = mapToSource(index);
            if (files && source.isValid()) {
                const QLocale locale = localeOfLanguage(LanguageManager::instance().currentLanguage());
                if (index.column() == kDateColumn)
                    return locale.toString(files->lastModified(source), QLocale::ShortFormat);
                if (!files->isDir(source)) return fileSizeText(quint64(files->size(source)));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QLocale localeOfLanguage(const QString &code) {
    return code.isEmpty() ? QLocale() : QLocale(QString(code).replace(QLatin1Char('-'), QLatin1Char('_')));
}

QString fileSizeText(quint64 bytes) {
    const qint64 size = bytes > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                             : qint64(bytes);
    return localeOfLanguage(LanguageManager::instance().currentLanguage()).formattedDataSize(size);
}

void followInterfaceLanguage(QFileDialog *dialog) {
    if (!dialog || dialog->proxyModel()) return;
    auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!details || !qobject_cast<QFileSystemModel *>(details->model())) return;
    QHeaderView *header = details->header();
    // A new model resets the columns to their defaults; the dialog had sized them for names, sizes and dates.
    const QByteArray widths = header->saveState();
    dialog->setProxyModel(new LanguageFileDetails(dialog));
    header->restoreState(widths);
    // The widths were measured on English samples ("128.88 GB", "10/29/81 02:02PM"); a longer title, size, type or
    // date in the chosen language would be cut.
    const QLocale locale = localeOfLanguage(LanguageManager::instance().currentLanguage());
    const QFontMetrics metrics = details->fontMetrics();
    const int margins = 2 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1) + 8;
    const auto sampleWidth = [&](const QString &sample) { return metrics.horizontalAdvance(sample) + margins; };
    const QString sizeSample = fileSizeText(quint64(888888) * 1024 * 1024 * 1024 / 1000);
    int typeWidth = 0;
    const QString typeText = QCoreApplication::translate("QFileDialog", "%1 File");
    for (const char *suffix : kTypeSamples)
        typeWidth = std::max(typeWidth, sampleWidth(typeText.arg(QLatin1String(suffix))));
    const QString dateSample = locale.toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    for (int section = 0; section < header->count(); ++section) {
        const int sample = section == kSizeColumn   ? sampleWidth(sizeSample)
                           : section == kTypeColumn ? typeWidth
                           : section == kDateColumn ? sampleWidth(dateSample)
                                                    : 0;
        header->resizeSection(section, std::max({header->sectionSize(section), header->sectionSizeHint(section), sample}));
    }
    // Qt sizes the dialog for its English columns: wider ones would leave the dates a sideways scroll away. The
    // dialog grows by what is missing, as far as its screen allows.
    const int missing = header->length() - details->viewport()->width();
    if (missing > 0) {
        const QScreen *screen = dialog->screen();
        const int limit = screen ? screen->availableGeometry().width() * 9 / 10 : dialog->width() + missing;
        dialog->resize(std::max(dialog->width(), std::min(dialog->width() + missing, limit)), dialog->height());
    }
}
