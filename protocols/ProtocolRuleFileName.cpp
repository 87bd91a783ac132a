#include "protocols/ProtocolRuleFileName.h"

#include <QRegularExpression>

namespace rq6protocols {

bool isValidProtocolRuleFileName(const QString &name)
{
    // Anchored as a whole: a plain "$" would also accept a name followed by a line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+\\.json")));
    if (name.size() > 128 || name.startsWith(QLatin1Char('_')))
        return false;
    return pattern.match(name).hasMatch();
}

QString invalidProtocolRuleFileNameText()
{
    return QStringLiteral("协议文件名无效：%1。仅允许英文字母、数字、下划线、短横线，并以 .json 结尾。");
}

} // namespace rq6protocols
