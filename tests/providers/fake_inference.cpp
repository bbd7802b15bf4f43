// A stand-in for cuewright-inference that speaks its line protocol and misbehaves on
// request, so the client can be tested against every way a child can fail.
//
//   fake_inference MODE MODEL_FOLDER
//
// MODEL_FOLDER/fake.json: {"launches": [LAUNCH, ...]} where the n-th launch of the folder
// uses the n-th entry (the last one repeats) and
//   LAUNCH = {"ready": "ok" | "embedding_context" | "embedding_load" | "other" | "exit" | "hang" | "garbage",
//             "replies": [REPLY, ...]}           (the n-th request, the last one repeats)
//   REPLY  = "auto" | "vector:N" | "norm:X" | "nan" | "zero" | "speech-nopartial" | "error:CODE" |
//            "wrongid" | "notobject" | "garbage" | "hang" | "exit" | "split" | "huge" | "replyexit" |
//            "hugeline" (a 5 MiB reply line and its line feed in one write) |
//            "chatter" (the right reply, then 5 MiB of short lines nobody asked for)
// Every launch appends its pid to MODEL_FOLDER/launches.log and writes its environment and
// arguments to MODEL_FOLDER/launch-N.json; every request appends its op to requests.log.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void writeLine(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeObject(const QJsonObject& object) { writeLine(QJsonDocument(object).toJson(QJsonDocument::Compact)); }

[[noreturn]] void hangForever()
{
    for (;;)
        ::pause();
}

QJsonArray vector(int size, double sumOfSquares)
{
    QJsonArray values;
    const double component = std::sqrt(sumOfSquares / size);
    for (int i = 0; i < size; ++i)
        values.append(component);
    return values;
}

QJsonObject autoReply(const QJsonObject& request, const QString& mode)
{
    QJsonObject reply{{"id", request.value("id")}};
    const QString op = request.value("op").toString();
    if (op == "ping" || op == "terms")
        reply.insert("ok", true);
    else if (op == "embed" && mode.startsWith("embedding"))
        reply.insert("vector", vector(1024, 1.0));
    else if ((op == "audio" || op == "flush") && !mode.startsWith("embedding")) {
        reply.insert("segments", QJsonArray());
        reply.insert("partial", "");
        reply.insert("speaking", false);
    } else
        reply.insert("error", "inference_failed");
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QDir folder(QString::fromLocal8Bit(argv[2]));

    QFile log(folder.filePath("launches.log"));
    int launch = 0;
    if (log.open(QIODevice::ReadOnly))
        launch = int(log.readAll().count('\n'));
    log.close();
    if (log.open(QIODevice::Append))
        log.write(QByteArray::number(qint64(::getpid())) + '\n');
    log.close();
    {
        QJsonObject record;
        const auto environment = QProcessEnvironment::systemEnvironment();
        QJsonObject variables;
        for (const QString& key : environment.keys())
            variables.insert(key, environment.value(key));
        record.insert("environment", variables);
        record.insert("arguments", QJsonArray::fromStringList(app.arguments().mid(1)));
        QFile file(folder.filePath(QString("launch-%1.json").arg(launch)));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(record).toJson());
    }

    QJsonObject behaviour;
    QFile config(folder.filePath("fake.json"));
    if (config.open(QIODevice::ReadOnly)) {
        const QJsonArray launches = QJsonDocument::fromJson(config.readAll()).object().value("launches").toArray();
        if (!launches.isEmpty())
            behaviour = launches.at(std::min<qsizetype>(launch, launches.size() - 1)).toObject();
    }
    const QString ready = behaviour.value("ready").toString("ok");
    const QJsonArray replies = behaviour.value("replies").toArray();

    if (ready == "exit")
        return 1;
    if (ready == "hang")
        hangForever();
    if (ready == "garbage") {
        writeLine("this is not json");
        hangForever();
    }
    if (ready != "ok") {
        writeObject({{"ready", false}, {"error", ready}});
        return 1;
    }
    writeObject({{"protocol", 1}, {"ready", true}});

    std::string line;
    int index = 0;
    while (std::getline(std::cin, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString kind = replies.isEmpty() ? QString("auto")
                                               : replies.at(std::min<qsizetype>(index, replies.size() - 1)).toString();
        ++index;
        {
            QFile requests(folder.filePath("requests.log"));
            if (requests.open(QIODevice::Append))
                requests.write(request.value("op").toString().toUtf8() + '\n');
        }
        QJsonObject reply{{"id", request.value("id")}};
        if (kind == "auto" || kind == "replyexit") {
            writeObject(autoReply(request, mode));
            if (kind == "replyexit")
                return 0;
        } else if (kind.startsWith("vector:")) {
            reply.insert("vector", vector(kind.mid(7).toInt(), 1.0));
            writeObject(reply);
        } else if (kind.startsWith("norm:")) {
            // All the length in one component, so the squares sum to X as exactly as doubles allow.
            QJsonArray values = vector(1024, 0.0);
            values[0] = std::sqrt(kind.mid(5).toDouble());
            reply.insert("vector", values);
            writeObject(reply);
        } else if (kind == "nan") {
            // JSON has no NaN: writers put null in its place, which is no number either.
            QJsonArray values = vector(1024, 1.0);
            values[7] = QJsonValue();
            reply.insert("vector", values);
            writeObject(reply);
        } else if (kind == "zero") {
            reply.insert("vector", vector(1024, 0.0));
            writeObject(reply);
        } else if (kind == "speech-nopartial") {
            reply.insert("segments", QJsonArray());
            reply.insert("speaking", false);
            writeObject(reply);
        } else if (kind.startsWith("error:")) {
            reply.insert("error", kind.mid(6));
            writeObject(reply);
        } else if (kind == "wrongid") {
            reply.insert("id", "00000000-0000-0000-0000-000000000000");
            reply.insert("ok", true);
            writeObject(reply);
        } else if (kind == "notobject") {
            writeLine("[1,2,3]");
        } else if (kind == "garbage") {
            writeLine("{not json");
        } else if (kind == "hang") {
            hangForever();
        } else if (kind == "exit") {
            return 0;
        } else if (kind == "split") {
            const QByteArray text = QJsonDocument(autoReply(request, mode)).toJson(QJsonDocument::Compact);
            std::fwrite(text.constData(), 1, size_t(text.size() / 2), stdout);
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            writeLine(text.mid(text.size() / 2));
        } else if (kind == "hugeline") {
            QByteArray text = QJsonDocument(autoReply(request, mode)).toJson(QJsonDocument::Compact);
            text.insert(1, "\"padding\":\"" + QByteArray(5 << 20, 'x') + "\",");
            writeLine(text);
            hangForever();
        } else if (kind == "chatter") {
            writeObject(autoReply(request, mode));
            const QByteArray lines = QByteArray("{}\n").repeated(1 << 20);
            for (int i = 0; i < 2; ++i)
                std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
            std::fflush(stdout);
            hangForever();
        } else if (kind == "huge") {
            const QByteArray block(1 << 20, 'x');
            for (int i = 0; i < 5; ++i)
                std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
            std::fflush(stdout);
            hangForever();
        }
    }
    return 0;
}
