#pragma once

#include "core/AppLanguage.h"
#include "core/ReasoningService.h"

#include <QWidget>

class QLabel;

namespace cw {

class AnalysisProviderLogo;

// An answer service's logo beside its brand name and model: in full (name over the model, the
// model cut to one line) or compact (small logo and the name only). The model is the tooltip.
// One accessible element with the identifier "onboarding-practice-provider".
class AnalysisProviderBrand : public QWidget {
    Q_OBJECT

public:
    AnalysisProviderBrand(ReasoningService service, const QString& model, bool compact = false,
                          QWidget* parent = nullptr);

    void setLanguage(AppLanguage language);
    AnalysisProviderLogo* logo() const { return m_logo; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* modelLabel() const { return m_model; } // null when compact

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTexts();

    ReasoningService m_service;
    QString m_modelText;
    bool m_compact;
    AppLanguage m_language = AppLanguage::system;
    AnalysisProviderLogo* m_logo;
    QLabel* m_name;
    QLabel* m_model = nullptr;
};

} // namespace cw
