#pragma once
// A fresh program for each GUI test: the five windows are created in order before the test and
// destroyed after it. Errors that handlers raise are recorded in errors instead of showing the
// error box (set Application->OnException = nullptr in a test to see the real box).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/AppForms.h"
#include "gui/Application.h"

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Application->OnException = [this](const std::string& text) { errors.push_back(text); };
        CreateAppForms();
    }
    void TearDown() override {
        DestroyAppForms();
        Application->OnException = nullptr;
    }
    std::vector<std::string> errors;
};
