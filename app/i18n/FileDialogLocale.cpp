#include "app/i18n/FileDialogLocale.h"

#include "app/i18n/LanguageManager.h"

#include <QByteArray>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

#include <algorithm>

namespace {

// The columns of Qt's file system model.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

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
                if (!files->isDir(source)) return locale.formattedDataSize(files->size(source));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QLocale localeOfLanguage(const QString &code) {
    return code.isEmpty() ? QLocale() : QLocale(QString(code).replace(QLatin1Char('-'), QLatin1Char('_')));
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
    // The widths were measured on English samples ("128.88 GB"); a longer title would be cut.
    for (int section = 0; section < header->count(); ++section)
        header->resizeSection(section, std::max(header->sectionSize(section), header->sectionSizeHint(section)));
}
