#pragma once
// Answers the modal dialogs a page opens, in the order they open, and keeps
// what each showed (title and text) for the test to check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace keldary::test {

class ModalAnswers {
public:
    struct Seen {
        QString title;
        QString text;
    };
    using Answer = std::function<void(QWidget*)>;

    ModalAnswers()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~ModalAnswers() { EXPECT_TRUE(answers_.empty()) << answers_.size() << " dialogs were expected but never opened"; }

    void then(Answer answer) { answers_.push_back(std::move(answer)); }
    void then_button(QMessageBox::StandardButton which)
    {
        then([which](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_TRUE(box) << "expected a message box, got " << w->metaObject()->className();
            box->button(which)->click();
        });
    }
    template <class D>
    void then_dialog(std::function<void(D*)> fill)
    {
        then([fill](QWidget* w) {
            auto* dialog = qobject_cast<D*>(w);
            ASSERT_TRUE(dialog) << "expected another dialog, got " << w->metaObject()->className();
            fill(dialog);
        });
    }
    const std::vector<Seen>& seen() const { return seen_; }
    bool done() const { return answers_.empty(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answeredByTest").toBool()) return;
        modal->setProperty("answeredByTest", true);
        Seen s{modal->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(modal)) s.text = box->text();
        seen_.push_back(s);
        if (answers_.empty()) {
            ADD_FAILURE() << "an unexpected dialog: " << modal->windowTitle().toStdString() << " / "
                          << s.text.toStdString();
            modal->close();
            return;
        }
        auto answer = answers_.front();
        answers_.pop_front();
        answer(modal);
    }

    QTimer timer_;
    std::deque<Answer> answers_;
    std::vector<Seen> seen_;
};

}  // namespace keldary::test
