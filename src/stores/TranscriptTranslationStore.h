#pragma once

#include "core/ReasoningProvider.h"
#include "core/Speaker.h"
#include "stores/TranscriptLine.h"
#include "support/Cancellation.h"
#include "support/Clock.h"
#include "support/RawEnum.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

namespace cw {

// Translates the live transcript line by line through the user's answer service: the
// last 20 finished lines and each speaker's live text, newest first, one request at a
// time. Live text is sent only after it stayed unchanged for 0.9 s; a request that hangs
// is given up after 20 s; finished translations are cached by source text. Every change
// that makes a running request pointless draws a new generation, and results of an older
// generation are dropped. GUI thread only.
class TranscriptTranslationStore : public QObject {
    Q_OBJECT

public:
    enum class Language { simplified, traditional, english, japanese, korean, french, german, spanish };

    // A line's translation, possibly still growing, and the line text it was made for.
    struct Translation {
        QString source;
        QString text;
        bool operator==(const Translation&) const = default;
    };
    using TranslationMap = QHash<QUuid, Translation>;

    static constexpr int recentLineCount = 20;
    static constexpr int cacheLimit = 80;
    static constexpr int translationLimit = 16000;
    static constexpr qint64 previewDelayMs = 900;
    static constexpr qint64 lineDelayMs = 100;
    static constexpr qint64 timeoutMs = 20000;

    // The English name of the language put into the request.
    static QString prompt(Language language);

private:
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(cw::TranscriptTranslationStore::Language target READ target NOTIFY targetChanged)
    Q_PROPERTY(cw::TranscriptTranslationStore::TranslationMap values READ values NOTIFY valuesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)

public:
    explicit TranscriptTranslationStore(std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~TranscriptTranslationStore() override;

    bool enabled() const { return m_enabled; }
    Language target() const { return m_target; }
    const TranslationMap& values() const { return m_values; }
    bool busy() const { return m_busy; }
    // The last finished request failed or timed out.
    bool failed() const { return m_failed; }

    // Turns translation on. Lines that exist now are not translated, except the last one.
    void start(Language target, std::shared_ptr<ReasoningProvider> provider, const QList<TranscriptLine>& lines);
    // Off, and everything forgotten, the provider included.
    void stop();
    // A new conversation: on again with the same target and provider when it was on.
    void resetSession();
    // The transcript's finished lines after each change; ignored while off.
    void update(const QList<TranscriptLine>& lines);
    // A speaker's live text; empty when the utterance ended. Ignored while off.
    void updatePreview(const QString& text, Speaker speaker);

    // The translation of exactly this text of the line, if there is one.
    std::optional<QString> text(const TranscriptLine& line) const;
    // The translation of the speaker's live text when the preview holds exactly `text`.
    std::optional<QString> previewText(const QString& text, Speaker speaker) const;

Q_SIGNALS:
    void enabledChanged();
    void targetChanged();
    void valuesChanged();
    void busyChanged();
    void failedChanged();

private:
    struct Request {
        QUuid generation;
        Language target;
        TranscriptLine line;
        bool preview;
    };

    static QCoro::Task<> runRequest(QPointer<TranscriptTranslationStore> self, Request request,
                                    std::shared_ptr<ReasoningProvider> provider, std::shared_ptr<Clock> clock,
                                    CancelToken token);
    static QCoro::Task<> runWatchdog(QPointer<TranscriptTranslationStore> self, Request request,
                                     std::shared_ptr<Clock> clock, CancelToken token);

    void refresh();
    void pump();
    // The request's line is still eligible with the same text.
    bool holds(const TranscriptLine& line) const;
    void dropRequest();          // cancels and forgets both tasks, clears the active line
    void finishRequest(const Request& request);
    void timeOut(const Request& request);

    void setEnabled(bool enabled);
    void setTarget(Language target);
    void setBusy(bool busy);
    void setFailed(bool failed);
    void setValue(const QUuid& id, const Translation& translation);
    void removeValue(const QUuid& id);

    std::shared_ptr<Clock> m_clock;
    bool m_enabled = false;
    Language m_target = Language::simplified;
    TranslationMap m_values;
    bool m_busy = false;
    bool m_failed = false;

    std::shared_ptr<ReasoningProvider> m_provider;
    QList<TranscriptLine> m_confirmed;
    std::map<Speaker, TranscriptLine> m_previews;
    QList<TranscriptLine> m_lines;
    QHash<QString, QString> m_cache;
    QHash<QUuid, QString> m_completed;
    std::optional<TranscriptLine> m_activeLine;
    TaskHandle m_task;
    TaskHandle m_timeoutTask;
    QUuid m_generation = QUuid::createUuid();
};

template <>
struct RawValues<TranscriptTranslationStore::Language> {
    using L = TranscriptTranslationStore::Language;
    static constexpr std::array table{
        std::pair{L::simplified, std::string_view("简体中文")},
        std::pair{L::traditional, std::string_view("繁體中文")},
        std::pair{L::english, std::string_view("English")},
        std::pair{L::japanese, std::string_view("日本語")},
        std::pair{L::korean, std::string_view("한국어")},
        std::pair{L::french, std::string_view("Français")},
        std::pair{L::german, std::string_view("Deutsch")},
        std::pair{L::spanish, std::string_view("Español")},
    };
};

} // namespace cw
