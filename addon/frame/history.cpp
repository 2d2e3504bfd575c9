// The visit record: what the run state knows of the visit once it is over,
// appended to the node's history file by a rewrite beside it, so the file is
// always whole and keeps its owner and mode.
#include "addon/frame/history.h"

#include <exception>

#include "addon/hostdata/player.h"
#include "addon/terminal/output.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// The history's one word for each way a visit ends: no blanks, so a line
// splits on its TABs and a script on its words alike.
struct ending_word {
    visit_end how;
    const char* word;
};
const ending_word ending_words[] = {
    {visit_end::none, "unnamed"},
    {visit_end::usage, "usage"},
    {visit_end::driver_refused, "refused"},
    {visit_end::not_in_name_list, "not-in-name-list"},
    {visit_end::no_player_record, "no-record"},
    {visit_end::left, "left"},
    {visit_end::knocked_out, "knocked-out"},
    {visit_end::beaten, "beaten"},
    {visit_end::caught, "caught"},
    {visit_end::time_up, "time-up"},
    {visit_end::idle_time_out, "idle"},
    {visit_end::line_dropped, "dropped"},
    {visit_end::signal, "signal"},
    {visit_end::console_gone, "console-gone"},
    {visit_end::error_report, "error"},
    {visit_end::fatal_error, "fatal"},
};

std::string two_digits(long n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

}  // namespace

std::string history_time_text() {
    // Date and time are read apart: a midnight between them would give the
    // new day the old day's last second, so the time is read again then.
    std::string date = clock_date();
    double seconds = clock_time_of_day();
    const std::string again = clock_date();
    if (again != date) {
        date = again;
        seconds = clock_time_of_day();
    }
    long s = static_cast<long>(seconds);
    if (s < 0) s = 0;
    if (s > 86399) s = 86399;
    // "MM-DD-YYYY" turned round.
    if (date.size() != 10) date = "00-00-0000";
    return date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2) + " " + two_digits(s / 3600) +
           ":" + two_digits(s / 60 % 60) + ":" + two_digits(s % 60);
}

std::string history_ending_word(visit_end how) {
    for (const ending_word& w : ending_words)
        if (w.how == how) return w.word;
    return "unnamed";
}

visit_record current_visit_record() {
    visit_record v;
    v.ended = history_time_text();
    v.started = run.started_text.empty() ? v.ended : run.started_text;
    v.node = run.node;
    v.caller = run.caller_name;
    v.player = trim_right_of(strip_codes(run.player_name));
    if (v.player.empty()) v.player = "IGM";
    if (run.started >= 0) v.minutes = static_cast<long>((clock_monotonic() - run.started) / 60.0);
    v.ending = history_ending_word(run.end);
    v.message = run.end == visit_end::error_report ? run.end_message : 0;
    v.signal = run.end_signal;
    if (records.loaded) {
        v.money = records.at_save.money - records.at_load.money;
        v.experience = records.at_save.experience - records.at_load.experience;
        v.hit_points = records.at_save.hit_points - records.at_load.hit_points;
    }
    v.trash_can = run.dig_result;
    return v;
}

void write_visit_history() {
    const std::string name = history_file_name(run.node);
    std::string why;
    try {
        const visit_record visit = current_visit_record();
        const std::string old_text = file_exists(name) ? file_read_all(name) : std::string();
        file_replace(name, history_append(old_text, visit));
        return;
    } catch (const run_time_error& error) {
        why = error.what;
    } catch (const std::exception& error) {
        why = error.what();
    }
    platform_report("The visit history was not written: " + why);
}
