// Reads the main window as a screen reader does: through the desktop's accessibility bus
// (AT-SPI), from the tree that Qt's bridge publishes for this process. Runs under Xvfb with a
// session bus of its own (tests/forms/run_atspi.sh); skipped, saying why, where the machine
// lacks what that needs.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "forms/AppForms.h"
#include "forms/UnitClass.h"
#include "gui/Application.h"
#include "imgsets/ImgFile.h"
#include "tests/forms/FormsTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// An object on the bus: the name of the process that serves it and its path.
struct Ref {
    // The two fields stand in the order in which the bus sends them, name first and path second;
    // both streaming operators rely on that order.
    QString service;
    QDBusObjectPath path;
};

const QDBusArgument& operator>>(const QDBusArgument& arg, Ref& ref) {
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}
// Nothing here sends a Ref, but qDBusRegisterMetaType needs this operator as well as the reading
// one, so the two must stay mirror images.
QDBusArgument& operator<<(QDBusArgument& arg, const Ref& ref) {
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

}  // namespace

// This macro has to stand at global scope, so the unnamed namespace is closed before it and opened
// again after it.
Q_DECLARE_METATYPE(Ref)

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// One accessible object as read from the bus. The tree is kept as a flat list, and depth alone
// records the nesting.
struct Node {
    std::string role, name, description;
    int depth = 0;
};

// Reads the tree by blocking calls that all go through Call. A failed property or child query does
// not stop the walk: it leaves a marked text or an empty list instead.
class AtSpiReader {
public:
    explicit AtSpiReader(const QDBusConnection& bus) : bus_(bus) {}

    // Every call waits for its answer while this process's own event loop goes on, since the
    // one answering is Qt's bridge in this very process.
    QDBusMessage Call(const Ref& ref, const char* interface, const char* method,
                      const QVariantList& args = {}) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
        m.setArguments(args);
        // The limit of 5000 ms holds for each call, not for the whole walk; when it runs out, the
        // result is an error message, not a reply.
        return bus_.call(m, QDBus::BlockWithGui, 5000);
    }
    std::string Text(const Ref& ref, const char* property) {
        const QDBusMessage r = Call(ref, "org.freedesktop.DBus.Properties", "Get",
                                    {QString(kAccessible), QString(property)});
        // A failure comes back as the error text in angle brackets, so it matches none of the
        // names the test looks for, yet can be read in the printed tree.
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
            std::string error(1, '<');
            error += r.errorMessage().toStdString();
            error += '>';
            return error;
        }
        // Get wraps the property's value in a D-Bus variant, so there are two layers to take off
        // before the string.
        return qvariant_cast<QDBusVariant>(r.arguments().first())
            .variant()
            .toString()
            .toStdString();
    }
    std::vector<Ref> Children(const Ref& ref) {
        std::vector<Ref> children;
        const QDBusMessage r = Call(ref, kAccessible, "GetChildren");
        // A failed call counts as having no children: Walk ends that branch, and the wait for the
        // application simply asks again.
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return children;
        // Being const, the argument gets the reading overload of endArray(); a non-const one would
        // pick the overload for writing.
        const QDBusArgument arg = r.arguments().first().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            Ref child;
            arg >> child;
            children.push_back(child);
        }
        arg.endArray();
        return children;
    }
    // Appends the node before its children, so the list is in the order of an indented outline.
    void Walk(const Ref& ref, int depth, std::vector<Node>& out) {
        Node n;
        n.depth = depth;
        const QDBusMessage role = Call(ref, kAccessible, "GetRoleName");
        n.role =
            role.arguments().isEmpty() ? "" : role.arguments().first().toString().toStdString();
        n.name = Text(ref, "Name");
        n.description = Text(ref, "Description");
        out.push_back(n);
        // Bounds the recursion, even if objects named each other as children: a node at depth 12
        // is still recorded, but its children are not asked for.
        if (depth < 12)
            for (const Ref& child : Children(ref))
                Walk(child, depth + 1, out);
    }

private:
    QDBusConnection bus_;
};

// The address of the accessibility bus, from the launcher on the session bus.
QString AccessibilityBusAddress() {
    QDBusMessage m = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                    "GetAddress");
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    return r.arguments().isEmpty() ? QString() : r.arguments().first().toString();
}

// Both strings must match exactly, and the first match in walk order wins. The pointer points into
// nodes, so it holds only while that vector is left unchanged.
const Node* Find(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
    for (const Node& n : nodes)
        if (n.role == role && n.name == name)
            return &n;
    return nullptr;
}

TEST(AtSpiTest, AScreenReaderReadsTheMainWindowThroughTheBus) {
    // The variable's value is the reason shown for the skip; being set at all is enough to skip.
    if (const char* why = std::getenv("MORVEX_ATSPI_SKIP"))
        GTEST_SKIP() << why;
    qDBusRegisterMetaType<Ref>();
    qDBusRegisterMetaType<QList<Ref>>();
    const QString address = AccessibilityBusAddress();
    ASSERT_FALSE(address.isEmpty()) << "no accessibility bus on the session bus";
    QDBusConnection bus = QDBusConnection::connectToBus(address, "morvex-atspi-reader");
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    AtSpiReader reader(bus);

    CreateAppForms();
    TempDir dir;
    const std::string path = dir.Write("learn.img", CountingSetText(3, LS));
    LoadImgFile(FormFigs->ImgSets, path, LS);
    FormFigs->LabelLSFile->SetCaption("learn.img");
    SetLoaded(LS);
    // Image 2 of the 3 written above becomes current, which the expected label "Image # 2" and the
    // picture's description below depend on.
    FormFigs->ScrollBarImgNum->SetPosition(2);
    FormFigs->Show();

    // The bridge registers this program with the desktop's registry once it is up.
    const Ref desktop{"org.a11y.atspi.Registry",
                      QDBusObjectPath("/org/a11y/atspi/accessible/root")};
    const std::string appName = QCoreApplication::applicationName().toStdString();
    Ref app;
    QElapsedTimer clock;
    clock.start();
    // An empty service means not found yet. The pause between rounds runs the event loop, which
    // the bridge in this process needs to get itself registered.
    while (app.service.isEmpty() && clock.elapsed() < 10000) {
        for (const Ref& r : reader.Children(desktop))
            if (reader.Text(r, "Name") == appName)
                app = r;
        if (app.service.isEmpty())
            QTest::qWait(100);
    }
    ASSERT_FALSE(app.service.isEmpty()) << appName << " never appeared on the accessibility bus";

    std::vector<Node> nodes;
    reader.Walk(app, 0, nodes);
    std::string tree;
    // Two spaces for each level, so a node at depth 3 is indented by six. The trace adds this
    // outline to every failure reported below.
    for (const Node& n : nodes)
        tree += std::string(size_t(n.depth) * 2, ' ') + n.role + " '" + n.name + "' '" +
                n.description + "'\n";
    SCOPED_TRACE(tree);

    ASSERT_NE(Find(nodes, "frame", "Morvex"), nullptr);
    struct Expected {
        const char* role;
        const char* name;
    };
    const Expected expected[] = {
        {"scroll bar", "Image number"}, {"radio button", "Learning set"},
        {"radio button", "Test set"},   {"check box", "Grid"},
        {"label", "learn.img"},         {"label", "Image # 2"},
        {"menu item", "File"},          {"menu item", "Help"},
    };
    // EXPECT rather than ASSERT, so that one run names every missing element.
    for (const Expected& e : expected)
        EXPECT_NE(Find(nodes, e.role, e.name), nullptr) << e.role << " '" << e.name << "'";
    const Node* picture = Find(nodes, "graphic", "Learning image");
    // Has to end the test on failure, since the next line dereferences the pointer.
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->description, "Learning image 2 of 3, 10 x 20 cells, 2 figure cells");

    DestroyAppForms();
}

}  // namespace
