// Regular expressions over the platform's script regular-expression object: one pattern applied
// to one subject text, keeping the matches, their capture groups and the replaced subject.
// Windows only.
#pragma once

#include <cstdint>

#include "automation.h"
#include "types.h"

// Patterns use the ECMAScript 3 syntax and match on the subject's characters; texts are code
// page 936. COM stays initialised on the creating thread for the matcher's lifetime, so a
// matcher is created, used and destroyed on one thread.
class RegexMatcher {
public:
    RegexMatcher();
    // A copy shares the compiled expression and the match list, and copies the subject.
    RegexMatcher(const RegexMatcher& other);
    RegexMatcher& operator=(const RegexMatcher& other);
    ~RegexMatcher();

    // Drops the previous expression and matches, compiles `pattern` (every "#引号" becoming a
    // double quote when quote_marker is set) and finds its matches in `subject`: all of them
    // when global, else the first. False when the pattern does not compile; there are then no
    // matches.
    bool create(const TextValue& pattern, const TextValue& subject, bool case_sensitive = false,
                bool multiline = true, bool global = true, bool quote_marker = false);

    // The pattern as compiled; empty before the first create.
    TextValue pattern() const;

    // The subject with the matches replaced (every match when global, else the first). The
    // replacement may use $1..$99, $&, $`, $' and $$.
    TextValue replace(const TextValue& replacement = {}) const;

    int32_t match_count() const;

    // The text of match `match_index` (1-based); byte_position, when given, receives the
    // match's 0-based byte offset in the subject. Out of range: empty text, position -1.
    TextValue match_text(int32_t match_index, int32_t* byte_position = nullptr) const;

    // The text of capture group `group_index` (1-based) of match `match_index` (1-based); empty
    // for a group that took part in no match. byte_position, when given, receives the 0-based
    // offset of the group's text searched for in the subject from the match on (-1 when the
    // group's text is empty or the indices are out of range).
    TextValue submatch_text(int32_t match_index, int32_t group_index,
                            int32_t* byte_position = nullptr) const;

    // The number of capture groups of the first match; 0 when there is no match.
    int32_t submatch_count() const;

private:
    DispatchRef match_at(int32_t match_index) const;
    void release();

    bool com_ready = false;
    DispatchRef regexp;
    DispatchRef matches;
    TextValue subject;
};
