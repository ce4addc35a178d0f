// The calendar at the rate the scheduler drives it: one day's lunar date,
// one step of the dates (a full evaluation), and reading a schedule.
#include <benchmark/benchmark.h>
#include <string>
#include "game/calendar.h"
#include "game/lunar.h"

static void BM_CalLunarDate(benchmark::State& state)
{
    CalTime d{};
    d.year = 2005;
    d.month = 3;
    d.day = 15;
    double j = CALtoJulianDay(d);
    for (auto _ : state) {
        LunarDateRec l{};
        CALlunarDate(j, &l);
        benchmark::DoNotOptimize(l);
        j += 1;
    }
}
BENCHMARK(BM_CalLunarDate);

// A day step as the scheduler's sub-command 0x40 makes it, with a schedule
// of a few dozen rules.
static void BM_CalStepOneDay(benchmark::State& state)
{
    CalendarRec cal{};
    std::string plan;
    for (int k = 0; k < 40; k++)
        plan += "0x00800010, 2005, " + std::to_string(k % 12 + 1) + ", " + std::to_string(k % 28 + 1) +
                ", 0, 0,0,0,0, 0,0,0, Day" + std::to_string(k) + ", \"\"\n";
    plan += "0x00800051, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, Spring, \"\"\n";
    plan += "0x00800050, 2005, 1, 1, 0, 0,0,0,0, 0,0,0, Substitute, \"\"\n";
    CalTime a{};
    a.year = 2005;
    a.month = 3;
    a.day = 15;
    CalTime b = a;
    b.day = 31;
    CALcreate(&cal, &b, &a);
    CALparsePlan(&cal, plan.data(), plan.size());
    for (auto _ : state) {
        CALaddDays(&cal.dayBlock[0].date, 1);
        CALaddDays(&cal.dateA.date, 1);
        CALevaluate(&cal, 0);
        benchmark::DoNotOptimize(cal.dateA.dayFlags);
    }
    CALfree(&cal);
}
BENCHMARK(BM_CalStepOneDay);

static void BM_CalParsePlan(benchmark::State& state)
{
    std::string plan;
    for (int k = 0; k < 1000; k++)
        plan += "0x00800010, 2005, 3, 21, 0, 0,0,0,0, 1,2,3, \"Holiday\\n" + std::to_string(k) + "\", Text // note\n";
    for (auto _ : state) {
        CalendarRec cal{};
        CALparsePlan(&cal, plan.data(), plan.size());
        benchmark::DoNotOptimize(cal.ruleCount);
        CALfreeRules(&cal);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plan.size()));
}
BENCHMARK(BM_CalParsePlan);
