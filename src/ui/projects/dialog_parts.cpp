#include "ui/projects/dialog_parts.h"

#include "ui/kit/components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace keldary::ui {

QString fill_in(QString text, const std::map<QString, QString>& values)
{
    for (const auto& [key, value] : values) text.replace("{" + key + "}", value);
    return text;
}

QString dash_if_empty(const std::optional<std::string>& value)
{
    return value && !value->empty() ? QString::fromStdString(*value) : QStringLiteral("-");
}

QLabel* caption_label(const QString& text, QWidget* parent)
{
    auto* label = new WrappingLabel(text, parent);
    label->setProperty("role", QStringLiteral("caption"));
    label->setWordWrap(true);
    return label;
}

TickRow tick_row(const QString& caption, const QString& all, const QString& none, QWidget* parent)
{
    TickRow out;
    out.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(out.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption_label(caption, out.row), 1);
    out.all = new QPushButton(all, out.row);
    out.none = new QPushButton(none, out.row);
    for (auto* b : {out.all, out.none}) {
        b->setProperty("component", QStringLiteral("quiet-action"));
        layout->addWidget(b, 0, Qt::AlignTop);
    }
    return out;
}

}  // namespace keldary::ui
