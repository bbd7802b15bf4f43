#pragma once

#include "core/AppLanguage.h"

#include <QAbstractButton>
#include <QUrl>

#include <functional>

class QLabel;
class QProgressBar;
class QVariantAnimation;

namespace cw {

class BusyIndicator;

// The dashed tile through which documents join the knowledge base: a click opens the file
// chooser, and files dropped on it are validated as a whole (one folder or unsupported file
// refuses the drop, nothing imported) before the page receives them once.
class KnowledgeImportZone : public QAbstractButton {
    Q_OBJECT

public:
    KnowledgeImportZone(AppLanguage language, bool isIndexing, std::function<void()> selectDocuments,
                        std::function<void(const QList<QUrl>&)> importDocuments,
                        std::function<void(const QString&)> reportError, QWidget* parent = nullptr);

    void setLanguage(AppLanguage language);
    void setIndexing(bool indexing);
    bool isTargeted() const { return m_targeted; }
    bool isBusy() const { return m_indexing || m_loadingDrop; }
    QString title() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();

    AppLanguage m_language;
    bool m_indexing;
    bool m_targeted = false;
    bool m_loadingDrop = false;
    std::function<void(const QList<QUrl>&)> m_import;
    std::function<void(const QString&)> m_reportError;
    BusyIndicator* m_spinner;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_formats;
};

// A labelled bar with a whole per cent for a batch being indexed; any progress outside 0…1,
// or not a number, is drawn clamped.
class IndexingProgressView : public QWidget {
    Q_OBJECT

public:
    IndexingProgressView(double progress, const QString& label, QWidget* parent = nullptr);
    void setProgress(double progress);
    void setLabel(const QString& label);
    int percent() const;
    // The bar's value in thousandths, as drawn once any animation has ended.
    int targetValue() const { return m_target; }
    QProgressBar* bar() const { return m_bar; }

protected:
    bool event(QEvent* event) override;

private:
    // Sets the bar without its immediate paint.
    void showValue(int value);
    double m_progress;
    bool m_drawn = false; // painted since it was last shown
    int m_target = 0;
    QLabel* m_label;
    QLabel* m_percent;
    QProgressBar* m_bar;
    QVariantAnimation* m_animation;
};

} // namespace cw
