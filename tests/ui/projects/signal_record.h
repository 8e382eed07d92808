#pragma once
// Records every emission of one signal with its arguments, for the projects
// area's widget tests (the test programs do not link Qt Test).
#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <type_traits>
#include <vector>

namespace keldary::test {

template <class Sender, class... Args>
class SignalRecord {
public:
    SignalRecord(Sender* sender, void (Sender::*signal)(Args...)) : guard_(std::make_unique<QObject>())
    {
        QObject::connect(sender, signal, guard_.get(), [this](Args... args) {
            calls_.push_back(QVariantList{QVariant::fromValue(std::decay_t<Args>(args))...});
        });
    }
    int count() const { return int(calls_.size()); }
    const QVariantList& at(int i) const { return calls_.at(size_t(i)); }
    void clear() { calls_.clear(); }

private:
    std::unique_ptr<QObject> guard_;  // the connection ends with the record
    std::vector<QVariantList> calls_;
};

}  // namespace keldary::test
