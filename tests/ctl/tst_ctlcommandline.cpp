// valmora-ctl's command line read in process: what each command and watch
// are asked to do, the words of every mistake, and which webhook addresses
// are taken.

#include "ctl/ctlcommandline.h"
#include "ctl/webhookaddress.h"

#include <QtTest>

namespace {

CtlCommandLine read(const QStringList &arguments)
{
    return CtlCommandLine(QStringList {QStringLiteral("valmora-ctl")} + arguments);
}

// VALMORA_WEBHOOK set for its lifetime; unset when empty.
class WebhookVariable
{
public:
    explicit WebhookVariable(const QString &value)
    {
        if (value.isEmpty())
            qunsetenv("VALMORA_WEBHOOK");
        else
            qputenv("VALMORA_WEBHOOK", value.toUtf8());
    }
    ~WebhookVariable() { qunsetenv("VALMORA_WEBHOOK"); }
    WebhookVariable(const WebhookVariable &) = delete;
    WebhookVariable &operator=(const WebhookVariable &) = delete;
};

} // namespace

class CtlCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void helpNamesWatchAndItsOptions()
    {
        const CtlCommandLine help = read({QStringLiteral("--help")});
        QCOMPARE(help.outcome(), CtlCommandLine::Outcome::Help);
        const QString text = help.helpText();
        for (const char *words : {"\n  watch [SERVER...]          alert when a server stops, starts or goes silent\n",
                                  "watch [--interval SECONDS] [--exec COMMAND] [--webhook URL] [SERVER...]",
                                  "VALMORA_WEBHOOK", "VALMORA_SERVER", "SIGTERM"})
            QVERIFY2(text.contains(QLatin1String(words)), words);
    }

    void requests_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("commandArguments");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("timeoutMsec");
        QTest::newRow("list") << QStringList {"list"} << "list" << QStringList() << false << 30000;
        QTest::newRow("json status") << QStringList {"--json", "status", "Клуб"} << "status" << QStringList {"Клуб"}
                                     << true << 30000;
        QTest::newRow("half a second") << QStringList {"--timeout", "0.5", "maps", "Клуб"} << "maps"
                                       << QStringList {"Клуб"} << false << 500;
        QTest::newRow("less than a millisecond")
            << QStringList {"--timeout", "0.0001", "stop", "Клуб"} << "stop" << QStringList {"Клуб"} << false << 1;
        QTest::newRow("a whole day") << QStringList {"--timeout", "86400", "start", "Клуб"} << "start"
                                     << QStringList {"Клуб"} << false << 86400000;
        QTest::newRow("console words with dashes")
            << QStringList {"console", "Клуб", "kick", "-r", "--all"} << "console"
            << QStringList {"Клуб", "kick", "-r", "--all"} << false << 30000;
    }

    void requests()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QFETCH(QStringList, commandArguments);
        QFETCH(bool, json);
        QFETCH(int, timeoutMsec);
        const CtlCommandLine line = read(arguments);
        QVERIFY2(line.outcome() == CtlCommandLine::Outcome::Run, qPrintable(line.mistake()));
        QCOMPARE(line.request().command, command);
        QCOMPARE(line.request().arguments, commandArguments);
        QCOMPARE(line.request().json, json);
        QCOMPARE(line.request().timeoutMsec, timeoutMsec);
    }

    void mistakes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("webhookVariable");
        QTest::addColumn<QString>("mistake");
        QTest::newRow("unknown option") << QStringList {"--bogus", "list"} << ""
                                        << "неизвестный параметр «--bogus»";
        QTest::newRow("unknown short option") << QStringList {"-x", "list"} << ""
                                              << "неизвестный параметр «-x»";
        QTest::newRow("no command") << QStringList {"--json"} << ""
                                    << "не указана команда";
        QTest::newRow("option where the command stands")
            << QStringList {"--", "-q"} << ""
            << "параметр «-q» стоит не на месте: параметры ставятся перед командой";
        QTest::newRow("unknown command") << QStringList {"frobnicate"} << ""
                                         << "неизвестная команда «frobnicate»";
        QTest::newRow("missing map") << QStringList {"map", "Клуб"} << ""
                                     << "команде map нужно: SERVER MAP";
        QTest::newRow("extra argument") << QStringList {"maps", "Клуб", "more"} << ""
                                        << "лишний аргумент «more»";
        QTest::newRow("option after the command") << QStringList {"list", "--json"} << ""
                                                  << "лишний аргумент «--json»: параметры ставятся перед командой";
        QTest::newRow("timeout of zero") << QStringList {"--timeout", "0", "list"} << ""
                                         << "--timeout ждёт число секунд больше нуля и не больше 86400, а не «0»";
        QTest::newRow("timeout over a day")
            << QStringList {"--timeout", "86401", "list"} << ""
            << "--timeout ждёт число секунд больше нуля и не больше 86400, а не «86401»";
        QTest::newRow("timeout with a comma")
            << QStringList {"--timeout", "0,5", "list"} << ""
            << "--timeout ждёт число секунд больше нуля и не больше 86400, а не «0,5»";
        QTest::newRow("timeout without a value") << QStringList {"--timeout"} << ""
                                                 << "ошибка в командной строке: Missing value after '--timeout'.";
        QTest::newRow("settings without a name") << QStringList {"--settings", "", "list"} << ""
                                                 << "после --settings нужно имя файла";
        QTest::newRow("name with a backslash") << QStringList {"add", "a\\b"} << ""
                                               << "название сервера не может содержать символы «/» и «\\»";
        QTest::newRow("empty name") << QStringList {"add", ""} << ""
                                    << "название сервера не может быть пустым";
        QTest::newRow("interval too short") << QStringList {"watch", "--interval", "4"} << ""
                                            << "--interval ждёт число секунд не меньше 5 и не больше 86400, а не «4»";
        QTest::newRow("interval not a number")
            << QStringList {"watch", "--interval", "often"} << ""
            << "--interval ждёт число секунд не меньше 5 и не больше 86400, а не «often»";
        QTest::newRow("interval without a value") << QStringList {"watch", "--interval"} << ""
                                                  << "ошибка в параметрах watch: Missing value after '--interval'.";
        QTest::newRow("unknown watch option") << QStringList {"watch", "--bogus"} << ""
                                              << "неизвестный параметр команды watch «--bogus»";
        QTest::newRow("unknown short watch option") << QStringList {"watch", "-z"} << ""
                                                    << "неизвестный параметр команды watch «-z»";
        QTest::newRow("blank command") << QStringList {"watch", "--exec", "  "} << ""
                                       << "после --exec нужна команда";
        QTest::newRow("plain http elsewhere")
            << QStringList {"watch", "--webhook", "http://hooks.example/api/webhooks/SECRET"} << ""
            << "веб-хук http://hooks.example не принят: адрес с секретом передаётся только по https:// "
               "(http:// — лишь к этой машине: 127.0.0.1, ::1, localhost)";
        QTest::newRow("no URL") << QStringList {"watch", "--webhook", "hooks"} << ""
                                << "--webhook ждёт адрес вида https://host/path";
        QTest::newRow("empty URL") << QStringList {"watch", "--webhook", ""} << "https://127.0.0.1/SECRET"
                                   << "--webhook ждёт адрес вида https://host/path";
        QTest::newRow("another scheme in the environment")
            << QStringList {"watch"} << "ftp://hooks.example/SECRET"
            << "VALMORA_WEBHOOK: веб-хук принимается только по https://, а не по ftp://";
        QTest::newRow("plain http in the environment")
            << QStringList {"watch", "Клуб"} << " http://example.org/SECRET "
            << "VALMORA_WEBHOOK: веб-хук http://example.org не принят: адрес с секретом передаётся только по "
               "https:// (http:// — лишь к этой машине: 127.0.0.1, ::1, localhost)";
    }

    void mistakes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, webhookVariable);
        QFETCH(QString, mistake);
        const WebhookVariable variable(webhookVariable);
        const CtlCommandLine line = read(arguments);
        QCOMPARE(line.outcome(), CtlCommandLine::Outcome::Mistake);
        QCOMPARE(line.mistake(), mistake);
    }

    void watchRequests_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("webhookVariable");
        QTest::addColumn<int>("intervalMsec");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("webhook");
        QTest::addColumn<QStringList>("servers");
        const QString hook = QStringLiteral("https://hooks.example/api/webhooks/1/SECRET?thread=2");
        QTest::newRow("every server, every minute") << QStringList() << "" << 60000 << ""
                                                    << "" << QStringList();
        QTest::newRow("the shortest interval") << QStringList {"--interval", "5"} << "" << 5000 << ""
                                               << "" << QStringList();
        QTest::newRow("seconds with decimals") << QStringList {"--interval", "7.25", "A"} << "" << 7250 << ""
                                               << "" << QStringList {"A"};
        QTest::newRow("options after the servers") << QStringList {"A", "Б", "--exec", "notify \"$VALMORA_SERVER\""}
                                                   << "" << 60000 << "notify \"$VALMORA_SERVER\""
                                                   << "" << QStringList {"A", "Б"};
        QTest::newRow("webhook as an option")
            << QStringList {"--webhook", hook} << "" << 60000 << "" << hook << QStringList();
        QTest::newRow("webhook from the environment, trimmed")
            << QStringList() << QStringLiteral("  %1\n").arg(hook) << 60000 << "" << hook << QStringList();
        QTest::newRow("the option before the environment")
            << QStringList {"--webhook", "https://127.0.0.1:8443/x"} << "ftp://ignored" << 60000 << ""
            << "https://127.0.0.1:8443/x" << QStringList();
    }

    void watchRequests()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, webhookVariable);
        QFETCH(int, intervalMsec);
        QFETCH(QString, command);
        QFETCH(QString, webhook);
        QFETCH(QStringList, servers);
        const WebhookVariable variable(webhookVariable);
        const CtlCommandLine line = read(QStringList {QStringLiteral("watch")} + arguments);
        QVERIFY2(line.outcome() == CtlCommandLine::Outcome::Run, qPrintable(line.mistake()));
        const WatchRequest &watch = line.request().watch;
        QCOMPARE(watch.intervalMsec, intervalMsec);
        QCOMPARE(watch.command, command);
        QCOMPARE(watch.webhook.toString(), webhook);
        QCOMPARE(watch.servers, servers);
    }

    void webhookAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("shown");
        QTest::newRow("https") << "https://discord.com/api/webhooks/1/SECRET" << true << "https://discord.com";
        QTest::newRow("https with a port and query")
            << "https://hooks.example:8443/p?token=SECRET" << true << "https://hooks.example:8443";
        QTest::newRow("capitals in the scheme") << "HTTPS://hooks.example/SECRET" << true << "https://hooks.example";
        QTest::newRow("user name never shown")
            << "https://me:SECRET@hooks.example/x" << true << "https://hooks.example";
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:9000/SECRET" << true << "http://127.0.0.1:9000";
        QTest::newRow("http to another loopback address") << "http://127.8.9.10/SECRET" << true << "http://127.8.9.10";
        QTest::newRow("http to ::1") << "http://[::1]:9000/SECRET" << true << "http://[::1]:9000";
        QTest::newRow("http to localhost") << "http://LocalHost/SECRET" << true << "http://localhost";
        QTest::newRow("http elsewhere") << "http://hooks.example/SECRET" << false << "http://hooks.example";
        QTest::newRow("http to a private address") << "http://192.168.1.2/SECRET" << false << "http://192.168.1.2";
        QTest::newRow("another scheme") << "ftp://hooks.example/SECRET" << false << "";
        QTest::newRow("no host") << "https:///SECRET" << false << "";
        QTest::newRow("not an address") << "hooks" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }

    // What is taken, and what a message shows of an address: never its
    // path, query or user.
    void webhookAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(QString, shown);
        QUrl url;
        const QString problem = WebhookAddress::read(text, &url);
        QCOMPARE(problem.isEmpty(), taken);
        QVERIFY2(!problem.contains(QLatin1String("SECRET")), qPrintable(problem));
        if (taken) {
            QCOMPARE(url, QUrl(text));
            QCOMPARE(WebhookAddress::shown(url), shown);
        } else {
            QVERIFY(url.isEmpty());
            if (!shown.isEmpty())
                QVERIFY2(problem.contains(QLatin1Char(' ') + shown + QLatin1Char(' ')), qPrintable(problem));
        }
    }
};

QTEST_GUILESS_MAIN(CtlCommandLineTest)
#include "tst_ctlcommandline.moc"
