// Filling an outline view with 10,000 rows and sorting them by the first
// column, against QStandardItemModel in a QTreeView doing the same, in one
// run. Ours fills its row tree and reloads once, then sorts case-insensitively
// with numbers by value; the reference appends its items one by one (the
// usual way to fill it) and sorts by Qt's own text order. Both views are
// made and not shown, so neither draws. Run pinned to a timing core:
// taskset -c 0.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/ratio_support.h"
#include "ui/controls/lists/outline_view.h"

namespace {

constexpr int kRows = 10000;

QApplication& App() {
    static int argc = 1;
    static char name[] = "outline-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Dictation-like names in a shuffled order: "Dictation 0001 Smith"...
std::vector<std::string> Names() {
    static const char* const people[] = {"Smith", "jones", "Brown", "miller", "Davis", "wilson"};
    std::vector<std::string> names;
    for (int i = 0; i < kRows; ++i)
        names.push_back("Dictation " + std::to_string(i) + " " + people[i % 6]);
    std::mt19937 random(7);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

void BM_FillAndSort10000Rows(benchmark::State& state) {
    App();
    const std::vector<std::string> names = Names();
    std::vector<QString> qnames;
    for (const std::string& name : names)
        qnames.push_back(QString::fromStdString(name));
    vd::bench::RunInTurns(
        state, "qstandarditemmodel",
        [&] {
            LCocoaOutlineViewImpl view(nullptr, nullptr);
            view.setManager(std::make_unique<LCocoaOutlineViewManager>(&view, nullptr));
            LCocoaOutlineViewManager* manager = view.manager();
            manager->addColumn("name", "Name");
            view.setSortableHeader(true);
            for (const std::string& name : names) {
                auto row = std::make_unique<LCocoaListViewRowModel>(1);
                row->setText(name.c_str(), "name");
                manager->assignRow(std::move(row), "", -1);
            }
            manager->reloadData();
            manager->sortDescriptorsDidChange(0, Qt::AscendingOrder);
            benchmark::DoNotOptimize(manager->rowCount());
        },
        [&] {
            QStandardItemModel model(0, 1);
            QTreeView view;
            view.setModel(&model);
            for (const QString& name : qnames)
                model.appendRow(new QStandardItem(name));
            view.sortByColumn(0, Qt::AscendingOrder);
            benchmark::DoNotOptimize(model.rowCount());
        });
}
BENCHMARK(BM_FillAndSort10000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
