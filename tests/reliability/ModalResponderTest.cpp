// The responder that keeps the randomized play from hanging: it answers each showing once,
// also nested ones, and reports and closes a window that its answer left open.

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/ModalResponder.h"

namespace {

TEST(ModalResponder, AnswersNestedShowingsAndClosesAWindowLeftOpen) {
    std::vector<std::string> answered, failures;
    int closed = 0;
    ModalResponder responder({[&](QWidget* w) {
                                  auto* box = qobject_cast<QMessageBox*>(w);
                                  ASSERT_NE(box, nullptr);
                                  answered.push_back(box->text().toStdString());
                                  if (box->text() == "outer") {
                                      QMessageBox inner(QMessageBox::Warning, "t", "inner",
                                                        QMessageBox::Ok);
                                      inner.exec();
                                      box->accept();
                                  }
                                  // "forgotten" is left open.
                              },
                              [&](QWidget* w) {
                                  ++closed;
                                  qobject_cast<QDialog*>(w)->reject();
                              },
                              [&](const std::string& what) { failures.push_back(what); }},
                             200);
    QMessageBox outer(QMessageBox::Warning, "t", "outer", QMessageBox::Ok);
    outer.exec();
    // The inner box had no answer of its own that closed it: the watchdog did.
    EXPECT_EQ(answered, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(closed, 1);
    responder.Clear();
    QMessageBox forgotten(QMessageBox::Warning, "t", "forgotten", QMessageBox::Ok);
    forgotten.exec();
    EXPECT_EQ(closed, 2);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_NE(failures[1].find("QMessageBox"), std::string::npos);
}

}  // namespace
