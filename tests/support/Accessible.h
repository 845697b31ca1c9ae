#pragma once
// What a screen reader is told about a widget: Qt's accessible interface for it, the one the
// desktop's accessibility bridge publishes.

#include <QAccessible>
#include <QObject>

#include <string>

struct SeenAccessible {
    bool exists = false;
    QAccessible::Role role = QAccessible::NoRole;
    std::string name;
    std::string description;
};

inline SeenAccessible ReadAccessible(QObject* object) {
    SeenAccessible seen;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    if (!a)
        return seen;
    seen.exists = true;
    seen.role = a->role();
    seen.name = a->text(QAccessible::Name).toStdString();
    seen.description = a->text(QAccessible::Description).toStdString();
    return seen;
}
