// The simulation's calendar: dates A and B of the game world, evaluated
// against the schedule file. The event scheduler creates it, frees it and
// moves its dates through registers.
#pragma once
#include <cstddef>
#include <cstdint>
#include "game/lunar.h"

// One evaluated day.
struct CalDayRec {
    CalTime date;
    int32_t sixDayIndex;  // 0-5
    uint32_t dayFlags;    // OR of bits 20-23 of every rule that matched
};

// One schedule rule.
struct PlanRuleRec {
    uint32_t code;  // bits 0-7 the rule code, bits 20-23 the flags it sets
    CalTime date;
    int32_t values[3];
    char identifier[32];
    char* text;  // owned by the rule list; null for none
};

enum { CAL_FOLDER = 260 };

struct CalendarRec {
    int32_t valid;
    int32_t ruleCount;
    PlanRuleRec* rules;
    CalDayRec dateA;
    int32_t dayCount;     // always 1
    CalDayRec* dayBlock;  // its first record is date B
    char dataFolder[CAL_FOLDER];
    char baseFolder[CAL_FOLDER];
    LunarDateRec lunar;  // of date A
};

// The calendar of the event scheduler.
extern CalendarRec Calendar;

// Creates the one calendar, replacing any: base folder "", data folder
// "Dat", date A 2005-03-15 and date B 2005-03-31 at time 0. 1 on success.
int CALevtCreate();
// Frees the calendar; the date fields do nothing until it is made again.
void CALevtFree();
// The scheduler's date fields: sub 0x40 (step by daysB, daysA, minutesA),
// 0x41 (set from registers) or 0x42 (read into registers), on the fields
// named by mask from register reg. Nothing without a calendar.
void CALevtFields(int sub, int32_t reg, uint32_t mask, int32_t daysB, int32_t daysA, int32_t minutesA);
// Start-up state: no calendar.
void CALreset();

// Makes cal from its folders: loads the schedule, date A = dateA normalised
// (or the local time), date B = dateB normalised (or, without one, date A
// stepped back to a Sunday and 15 days further back), evaluates. 1 on
// success, 0 when the day block cannot be had.
int CALcreate(CalendarRec* cal, const CalTime* dateB, const CalTime* dateA);
// Frees the day block and the rules; valid 0.
void CALfree(CalendarRec* cal);
// Evaluates the day block from date B + offset days, and date A.
int CALevaluate(CalendarRec* cal, int32_t offset);
// Finds, reads and parses a schedule file (name with or without extension);
// flag bit 31 forbids the retry without the base folder. 1 when found.
int CALloadPlanFile(CalendarRec* cal, const char* name, uint32_t flags);
// Parses schedule text (size bytes, up to a NUL) and appends its rules.
void CALparsePlan(CalendarRec* cal, const char* text, size_t size);
// Appends a copy of rule (its text copied). 0 when memory runs out.
int CALaddRule(CalendarRec* cal, const PlanRuleRec& rule);
void CALfreeRules(CalendarRec* cal);
// Whether a rule matches day, with the day before and after (null for none)
// and the flags day has so far.
int CALruleMatches(const PlanRuleRec& rule, const CalDayRec& day, const CalDayRec* prev, const CalDayRec* next);
// Clears day's flags and applies every rule in order.
void CALevaluateDay(const CalendarRec* cal, CalDayRec* day, const CalDayRec* prev, const CalDayRec* next);

// Days of the date's month (0 for a month outside 1-12).
int CALdaysInMonth(const CalTime& date);
// Day number: 0001-01-01 is 1; the weekday is it modulo 7 (0 = Sunday).
int64_t CALdayNumber(const CalTime& date);
// The date of a day number (kept within 0001-01-01 to 9999-12-31), weekday
// set, time of day 0.
void CALfromDayNumber(CalTime* out, int64_t n);
// Brings every field into range, carrying upwards; the weekday recomputed.
int CALnormalize(CalTime* date);
// Adds n days: the weekday steps by n, the time of day stays.
void CALaddDays(CalTime* date, int64_t n);
