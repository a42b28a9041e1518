#include "ui/experiment_charts.h"

#include <QChartView>
#include <QVBoxLayout>

namespace allelon::ui {

struct ExperimentCharts::Data {};

ExperimentCharts::ExperimentCharts(QWidget* parent) : QWidget(parent), data_(new Data) {
  auto* layout = new QVBoxLayout(this);
  for (auto& c : charts_) {
    c = new QChartView(this);
    layout->addWidget(c);
  }
}

ExperimentCharts::~ExperimentCharts() { delete data_; }

void ExperimentCharts::Begin(const std::vector<Series>&, std::optional<double>) {}
void ExperimentCharts::AddRun(int, const experiment::RunRecord&) {}
void ExperimentCharts::Refresh() {}
QByteArray ExperimentCharts::PngBytes(Kind) const { return {}; }
QByteArray ExperimentCharts::SvgBytes(Kind) const { return {}; }

}  // namespace allelon::ui
