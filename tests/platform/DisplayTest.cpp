// Finding a display before the toolkit starts: the choice from what the
// probe found, and the probe against a real X server, a display number
// nothing answers on and Wayland sockets made here.
#include "platform/Session.h"
#include "support/Displays.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Checks the display choice in two halves that share only the probe structure. The table test
// feeds hand-filled probes to chooseDisplay and compares the platform list and the Russian
// explanation, so it needs no display. The other two tests run probeDisplays for real, steering it
// through environment variables that TEnv changes and puts back when the test ends.
const std::string kOffscreenNote = "Программа работает без окна, журнал событий выводится сюда.";

TEST(DisplayChoiceTest, UnreachableDisplaysAreLeftOutWithOffscreenLast) {
    const struct {
        const char* Name;
        // Filled by position: the user's platform, the X11 display and its error, then the Wayland
        // display and its error. A named display with an empty error counts as one that answers.
        platform::TDisplayProbe Probe;
        // Empty leaves the platform alone, which does not imply an empty Reason: when both
        // displays answer there is still an explanation to show.
        const char* Platform;
        const char* Reason; // empty: none
    } cases[] = {
        {"the user's platform stands", {"xcb", ":0", "", "", ""}, "", ""},
        {"no display at all", {"", "", "", "", ""}, "offscreen", ""},
        {"X answers",
         {"", ":0", "", "", ""},
         "xcb;offscreen",
         "Дисплей недоступен (DISPLAY=:0: дисплей отвечает, но окно на нём открыть не удалось). "},
        {"Wayland answers",
         {"", "", "", "wayland-0", ""},
         "wayland;offscreen",
         "Дисплей недоступен (WAYLAND_DISPLAY=wayland-0: дисплей отвечает, но окно на нём "
         "открыть не удалось). "},
        {"both answer: the toolkit's own preference",
         {"", ":0", "", "wayland-0", ""},
         "",
         "Дисплей недоступен (DISPLAY=:0, WAYLAND_DISPLAY=wayland-0: дисплей отвечает, но окно "
         "на нём открыть не удалось). "},
        {"stale DISPLAY",
         {"", ":57", "нет связи", "", ""},
         "offscreen",
         "Дисплей недоступен (DISPLAY=:57: нет связи). "},
        {"stale Wayland socket, X answers",
         {"", ":0", "", "wayland-1", "нет сокета"},
         "xcb;offscreen",
         "Дисплей недоступен (WAYLAND_DISPLAY=wayland-1: нет сокета). "},
        {"stale X, Wayland answers",
         {"", ":9", "нет связи", "wayland-0", ""},
         "wayland;offscreen",
         "Дисплей недоступен (DISPLAY=:9: нет связи). "},
        {"neither answers",
         {"", ":9", "нет связи", "wayland-1", "нет сокета"},
         "offscreen",
         "Дисплей недоступен (DISPLAY=:9: нет связи; WAYLAND_DISPLAY=wayland-1: нет сокета). "},
    };
    for (const auto& c : cases) {
        const platform::TDisplayChoice choice = platform::chooseDisplay(c.Probe);
        EXPECT_EQ(choice.Platform, c.Platform) << c.Name;
        // The rows hold only the varying part, ending in a space so that the shared note can
        // follow. A row with no reason must yield an entirely empty string, without the note.
        EXPECT_EQ(choice.Reason, *c.Reason ? c.Reason + kOffscreenNote : std::string()) << c.Name;
    }
}

// Sets environment variables for one scope.
class TEnv {
  public:
    void Set(const char* aName, const QByteArray& aValue) {
        // The old state is saved before the change. qgetenv gives an empty array both for an unset
        // variable and for one set to nothing, so WasSet keeps the two apart.
        FOld.push_back({aName, qgetenv(aName), qEnvironmentVariableIsSet(aName)});
        // A null array, QByteArray(), unsets the variable; an empty but non-null one would set it
        // to an empty value.
        if (aValue.isNull())
            qunsetenv(aName);
        else
            qputenv(aName, aValue);
    }
    ~TEnv() {
        // Newest first, because one name may be set several times: the X11 test sets DISPLAY four
        // times, and only the entry saved first holds the value from before the test.
        for (auto it = FOld.rbegin(); it != FOld.rend(); ++it) {
            if (it->WasSet)
                qputenv(it->Name, it->Value);
            else
                qunsetenv(it->Name);
        }
    }

  private:
    struct TOld {
        // Only the pointer is kept, so the name must outlive the TEnv; the callers pass string
        // literals.
        const char* Name;
        QByteArray Value;
        bool WasSet;
    };
    std::vector<TOld> FOld;
};

TEST(DisplayProbeTest, AnX11DisplayAnswersOrSaysWhyNot) {
    testsupport::TXvfb xvfb;
    if (!xvfb.Started())
        GTEST_SKIP() << xvfb.Error().toStdString();
    const QString unused = testsupport::UnusedX11Display();
    ASSERT_FALSE(unused.isEmpty());

    TEnv env;
    // A platform left over from the caller's environment would keep the X11 error empty whatever
    // DISPLAY says, as the end of this test shows.
    env.Set("QT_QPA_PLATFORM", QByteArray());
    env.Set("WAYLAND_DISPLAY", QByteArray());
    env.Set("DISPLAY", xvfb.Display().toLatin1());
    platform::TDisplayProbe probe = platform::probeDisplays();
    EXPECT_EQ(probe.X11Display, xvfb.Display().toStdString());
    EXPECT_EQ(probe.X11Error, "");

    env.Set("DISPLAY", unused.toLatin1());
    probe = platform::probeDisplays();
    EXPECT_EQ(probe.X11Error, "нет связи с X-сервером или он не пустил программу");
    // The suffix asks for screen 7 of the server that has just answered, so the connection works
    // and the error concerns the screen instead.
    env.Set("DISPLAY", xvfb.Display().toLatin1() + ".7");
    EXPECT_EQ(platform::probeDisplays().X11Error, "на X-сервере нет такого экрана");

    // A platform the user set is not second-guessed.
    env.Set("DISPLAY", unused.toLatin1());
    // DISPLAY still names the unused display that produced an error above, so an empty error here
    // comes from the user's platform alone.
    env.Set("QT_QPA_PLATFORM", "xcb");
    probe = platform::probeDisplays();
    EXPECT_EQ(probe.QpaPlatform, "xcb");
    EXPECT_EQ(probe.X11Error, "");
}

TEST(DisplayProbeTest, AWaylandSocketAnswersOrSaysWhyNot) {
    testsupport::TTempDir dir;
    const QByteArray path = dir.File("wayland-7").toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing here calls accept: a connection succeeds once it is queued. Two of the cases
    // connect, which fits the backlog of 4.
    ASSERT_EQ(::listen(listener, 4), 0);

    TEnv env;
    env.Set("QT_QPA_PLATFORM", QByteArray());
    env.Set("DISPLAY", QByteArray());
    env.Set("XDG_RUNTIME_DIR", dir.Path().toLocal8Bit());
    // A bare name is looked up in XDG_RUNTIME_DIR, while an absolute path stands by itself. The
    // last name has no socket behind it, and the error must quote the full path that was tried.
    const struct {
        QByteArray Display;
        std::string Error;
    } cases[] = {
        {"wayland-7", ""},
        {path, ""},
        {"wayland-8", "нет связи с сокетом " + dir.File("wayland-8").toStdString() +
                          " (No such file or directory)"},
    };
    for (const auto& c : cases) {
        env.Set("WAYLAND_DISPLAY", c.Display);
        EXPECT_EQ(platform::probeDisplays().WaylandError, c.Error) << c.Display.constData();
    }
    // The same bare name that answered above now has no folder to be looked up in, though its
    // socket is still listening.
    env.Set("XDG_RUNTIME_DIR", QByteArray());
    env.Set("WAYLAND_DISPLAY", "wayland-7");
    EXPECT_EQ(platform::probeDisplays().WaylandError, "не задан XDG_RUNTIME_DIR");
    ::close(listener);
}

} // namespace
