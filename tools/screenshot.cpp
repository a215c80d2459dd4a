// Renders the main window into a PNG file, for the documentation:
//   vartek_screenshot OUTPUT.png [TAB-INDEX [KEY=VALUE...]]
// Runs the window over a temporary program folder, so no settings are touched;
// KEY=VALUE pairs go into that folder's config.ini under [SETTINGS]. When a
// GPU check is ticked, one watch pass runs before the picture is taken (on a
// rig emulated by vartek_emulated_rig --amdgpu N, say).
#include "app/MainUSB.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [TAB-INDEX]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
    QFile config(dir.filePath(QStringLiteral("config.ini")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write("[SETTINGS]\n");
    for (int i = 3; i < argc; ++i)
        config.write(QByteArray(argv[i]) + "\n");
    config.close();
    TRigEnvironment env;
    env.ProgramDir = dir.path();
    env.ExecutablePath = dir.filePath(QStringLiteral("vartek"));
    env.LiveTimers = false;
    TfrmMainUSB w(env);
    w.FormCreate();
    w.Rig().ClearLog();
    w.Rig().AddMessage(QStringLiteral("Успешно передали пакет устройству WatchDog"), 3);
    w.Rig().AddMessage(QStringLiteral("Интернет подключeн"), 2);
    w.Rig().AddMessage(QStringLiteral("Загруженность видеокарт в Phoenix"), 2);
    w.Rig().AddMessage(QStringLiteral("1: 30.061 MH/s (6) 2: 29.998 MH/s (5)"), 1);
    w.Rig().AddMessage(QStringLiteral("WatchDog не подключен!"), 0);
    if (w.Rig().IsGPUMonitoringAMD() == 1 || w.Rig().IsGPUMonitoringNVIDIA() == 1 ||
        w.Rig().IsCheckGPUDegrices() == 1) {
        w.Rig().GpuTelemetry().WaitForPass(10000);
        w.Rig().tMonitorongGPUTimer();
        w.Rig().GpuTelemetry().WaitForPass(10000);
    }
    if (argc > 2)
        w.PageControl1->setCurrentIndex(QString::fromLocal8Bit(argv[2]).toInt());
    w.show();
    QTimer::singleShot(500, [&] {
        const bool ok = w.grab().save(QString::fromLocal8Bit(argv[1]));
        app.exit(ok ? 0 : 1);
    });
    return QApplication::exec();
}
