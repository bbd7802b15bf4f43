#pragma once

// A history as a user who records every meeting keeps it: sessions of a few hundred lines of
// varied speech (its words drawn from a fixed vocabulary, so the text packs about as well as
// real speech does, not as well as one sentence repeated), each with its raw fragments and a
// few answers citing documents, one session every few hours going back in time. The files are
// written as the store writes them (the record's JSON and its text draft), without syncing each
// one to disk, which would make a large set slow to lay out and change nothing of reading it.

#include "stores/SessionRecord.h"
#include "support/JsonText.h"
#include "support/Uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cw::bench {

class SessionSet {
public:
    int sessions = 2000;
    int lines = 200;
    int answers = 4;
    // Ids are "<prefix>-0000-4000-8000-<number>", so sets of different benchmarks never meet.
    QString idPrefix = QStringLiteral("5e55e7a0");
    // How far back the newest session started, and the time between two starts.
    qint64 newestSecondsAgo = 3600;
    qint64 spacingSeconds = 3 * 3600;

    QUuid idOf(qint64 n) const
    {
        return QUuid::fromString(QStringLiteral("%1-0000-4000-8000-%2").arg(idPrefix).arg(n, 12, 10, QLatin1Char('0')));
    }

    SessionRecord session(int n) const
    {
        std::uint64_t seed = 0x9e3779b97f4a7c15ULL * std::uint64_t(n + 1);
        // Whole seconds, as stored.
        const QDateTime whole = QDateTime::fromSecsSinceEpoch(
            QDateTime::currentSecsSinceEpoch() - newestSecondsAgo - qint64(n) * spacingSeconds, Qt::UTC);
        QList<SessionLine> sessionLines;
        QList<TranscriptFragment> fragments;
        for (int i = 0; i < lines; ++i) {
            const qint64 offset = qint64(i) * 9;
            const QString text = sentence(seed, 8 + int(next(seed) % 14));
            const QString fragment = QStringLiteral("item_%1_%2").arg(n).arg(i);
            const Speaker speaker = i % 3 == 2 ? Speaker::you : Speaker::them;
            sessionLines.append(SessionLine{idOf(qint64(n) * 100000 + i), speaker, whole.addSecs(offset), text,
                                            QStringList{fragment}});
            fragments.append(TranscriptFragment{fragment, speaker, text, offset * 1000, offset * 1000 + 4000,
                                                whole.addSecs(offset + 4)});
        }
        SessionRecord record(idOf(n), whole, whole.addSecs(qint64(lines) * 9 + 30), sessionLines);
        record.fragments = fragments;
        record.schemaVersion = SessionRecord::currentSchemaVersion;
        QList<SessionAnswer> sessionAnswers;
        for (int a = 0; a < answers; ++a) {
            SessionAnswer answer;
            answer.id = idOf(qint64(n) * 100000 + 90000 + a);
            answer.questionID = idOf(qint64(n) * 100000 + 95000 + a);
            answer.automatic = a % 2 == 0;
            answer.createdAt = whole.addSecs(qint64(a + 1) * qint64(lines) * 9 / (answers + 1));
            answer.answeredAt = answer.createdAt.addSecs(2);
            answer.completedAt = answer.createdAt.addSecs(9);
            answer.question = sentence(seed, 10);
            answer.text = QStringLiteral("## Suggested answer\n") + sentence(seed, 60) + QStringLiteral(" [S1]\n\n")
                          + sentence(seed, 40) + QStringLiteral(" [S2]");
            answer.state = QStringLiteral("completed");
            answer.sources = {SessionCitation{1, QStringLiteral("d1"), QStringLiteral("Platform handbook.pdf"), 12, 3,
                                              sentence(seed, 30)},
                              SessionCitation{2, QStringLiteral("d2"), QStringLiteral("Runbook.md"), std::nullopt, 1,
                                              sentence(seed, 30)}};
            answer.sourceFragmentID = QStringLiteral("item_%1_%2").arg(n).arg(a * lines / qMax(1, answers));
            sessionAnswers.append(answer);
        }
        record.answers = sessionAnswers;
        record.generatedTitle = sentence(seed, 4);
        record.namingState = SessionRecord::namingNamed();
        return record;
    }

    // Writes the set into `folder`; returns the bytes written.
    qint64 write(const QString& folder) const
    {
        QDir().mkpath(folder);
        qint64 bytes = 0;
        for (int n = 0; n < sessions; ++n) {
            const SessionRecord record = session(n);
            const QString stem = folder + QLatin1Char('/') + uuidText(record.id);
            bytes += writeFile(stem + QStringLiteral(".json"), json::pretty(record.toJson(), true));
            bytes += writeFile(stem + QStringLiteral(".txt"), record.exportText(false).toUtf8());
        }
        return bytes;
    }

private:
    static std::uint64_t next(std::uint64_t& seed)
    {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    }

    // Words as speech uses them: a few very often, most rarely (Zipf's law over 6,000 words:
    // the common words of meetings first, then made-up ones), so a session holds about as many
    // different words as a real one and a rare word is found in a few sessions only.
    static const QStringList& vocabulary()
    {
        static const QStringList words = [] {
            QStringList out = QStringLiteral(
                "the we to and a of that it is in you i so for this on with be have was but not they "
                "what are at do can if or as just about there our from will would like think know "
                "one all more when time need get how which because going really then also yeah right "
                "team work service question answer customer data people make want see way thing should "
                "could good new first last next week year plan review release budget design system "
                "cache shard tenant queue retry latency pipeline billing consumer offset handler event "
                "log incident deploy metric dashboard alert owner roadmap contract invoice report schema "
                "index query database replica failover region cluster node memory thread lock timeout "
                "deadline estimate sprint backlog ticket version feature flag experiment result growth "
                "revenue margin forecast risk blocker dependency interview candidate manager example "
                "decision tradeoff reason option")
                                  .split(QLatin1Char(' '));
            static const char* const syllables[] = {"ka", "lo", "mi", "ren", "tu", "sa", "vel", "do", "pi", "gar",
                                                    "ne", "zo", "bri", "shan", "fu", "tem", "ol", "qui", "ar", "ex"};
            for (int a = 0; out.size() < 6000; ++a)
                for (int b = 0; b < 20 && out.size() < 6000; ++b)
                    for (int c = 0; c < 20 && out.size() < 6000; ++c)
                        out.append(QString::fromLatin1(syllables[a % 20]) + QString::fromLatin1(syllables[b])
                                   + QString::fromLatin1(syllables[c]) + (a >= 20 ? QStringLiteral("s") : QString()));
            // Two real words that only some sessions hold: what a search is typed for.
            out[2500] = QStringLiteral("idempotent");
            out[3200] = QStringLiteral("rollback");
            return out;
        }();
        return words;
    }

    static int zipfRank(std::uint64_t& seed)
    {
        static const std::vector<double> cumulative = [] {
            std::vector<double> out;
            double sum = 0;
            for (int rank = 1; rank <= 6000; ++rank)
                out.push_back(sum += 1.0 / rank);
            for (double& value : out)
                value /= sum;
            return out;
        }();
        const double at = double(next(seed) % 1000000007ULL) / 1000000007.0;
        return int(std::lower_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin());
    }

    static QString sentence(std::uint64_t& seed, int words)
    {
        const QStringList& all = vocabulary();
        QString out;
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                out += QLatin1Char(' ');
            out += all.at(std::min(int(all.size()) - 1, zipfRank(seed)));
        }
        out[0] = out[0].toUpper();
        return out + QLatin1Char('.');
    }

    static qint64 writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file.write(bytes);
    }
};

} // namespace cw::bench
