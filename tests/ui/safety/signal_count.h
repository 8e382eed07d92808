#pragma once
// Records each emission of one signal with its arguments (the test programs
// do not link Qt's test library).
#include <QObject>
#include <QVariant>

#include <type_traits>
#include <vector>

namespace keldary::test {

class SignalCount {
public:
    template <class Sender, class Base, class... Args>
    SignalCount(Sender* sender, void (Base::*signal)(Args...))
    {
        QObject::connect(sender, signal, &context_, [this](Args... args) {
            calls_.push_back(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
        });
    }
    int count() const { return int(calls_.size()); }
    const QVariantList& at(int i) const { return calls_.at(size_t(i)); }

private:
    QObject context_;
    std::vector<QVariantList> calls_;
};

}  // namespace keldary::test
