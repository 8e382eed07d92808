#pragma once
// A spin box for a decimal value that reads a point or a comma as the decimal
// sign, whatever the interface language. Values are copied from maps, data
// sheets and capture software that write a point in every language; read in
// German, "3.76" would take the point for a thousands separator and become 376,
// a value that may still lie in range and be saved silently wrong.
#include <QDoubleSpinBox>

namespace keldary::ui {

class DecimalBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit DecimalBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;

protected:
    double valueFromText(const QString& text) const override;

private:
    // The text with the other sign read as the decimal sign where it can be
    // nothing else: always in a box whose values never reach a thousand, and
    // elsewhere unless three digits follow it as a thousands group.
    QString as_decimal(const QString& text) const;
    bool never_grouped() const;
};

}  // namespace keldary::ui
