#pragma once
// A bare window for the tests of single components: one form of a given client size, created
// for each test and deleted after it with every component on it; and Put, which places a new
// component the way a window's constructor does.

#include <gtest/gtest.h>

#include <string>

#include "gui/Form.h"

class FormFixture : public ::testing::Test {
protected:
    FormFixture(int clientWidth, int clientHeight) : form(new TForm()) {
        form->SetClientSize(clientWidth, clientHeight);
    }
    // In TearDown, not in the destructor: the components' handlers may still reach members of
    // the test's own fixture while the form goes.
    void TearDown() override { delete form; }

    TForm* const form;
};

// A new component of type T on parent, at left, top with width x height.
template <class T>
T* Put(TWinControl* parent, int left, int top, int width, int height) {
    T* c = new T(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

// The same with its caption.
template <class T>
T* Put(TWinControl* parent, int left, int top, int width, int height, const std::string& caption) {
    T* c = Put<T>(parent, left, top, width, height);
    c->SetCaption(caption);
    return c;
}
