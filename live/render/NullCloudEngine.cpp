#include "live/render/NullCloudEngine.h"

#include "app/i18n/LanguageManager.h"

#include <QLabel>

NullCloudEngine::NullCloudEngine(QWidget *parent)
    : m_label(new QLabel(LanguageManager::translate(QStringLiteral("3D 显示不可用（无 OpenGL）")), parent)) {
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color:#d7dee8;background:#20242c;"));
    m_label->setMinimumSize(240, 180);
    m_labelGone = QObject::connect(m_label, &QObject::destroyed, m_label, [this] {
        m_label = nullptr;
        delete this;
    });
}

NullCloudEngine::~NullCloudEngine() {
    // Deleted directly (not through its label): the label stays with its parent and must not delete us again.
    QObject::disconnect(m_labelGone);
}

QWidget *NullCloudEngine::widget() { return m_label; }
