// What the operator chose to see: the sort order, the filter, the idle
// sessions, the scroll position, the help and the filter being typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "whoson-top/rows.h"

namespace top {

/// The sort orders, in the order "s" cycles through them.
enum class sortby { user, age, action, idle };

/// How many sort orders there are.
constexpr int nsorts = static_cast<int>(sortby::idle) + 1;

/// Returns the sort order's name: "user", "login age", "action" or "idle
/// time".
const char* sortname(sortby s);

/// The sessions that "t" keeps, in the order it cycles through them.
enum class transfers { all, uploads, downloads };

/// How many choices "t" cycles through.
constexpr int ntransfers = static_cast<int>(transfers::downloads) + 1;

/// The operator's choices.
struct viewstate {
  sortby sort = sortby::user;
  bool reverse = false;
  std::string filter;               // kept are the rows whose user or directory holds it
  bool hideidle = false;            // idle sessions left out
  transfers only = transfers::all;  // every session, or one kind of transfer
  int top = 0;                      // the first row shown, in the order shown
  bool help = false;                // the keys shown instead of the rows
  bool editing = false;             // a filter being typed, in edit
  std::string edit;
};

/// Returns whether text holds needle, ASCII letters in either case.
bool holds(std::string_view text, std::string_view needle);

/// Sets out to the indexes of snap's rows that v keeps, in v's order.
void rowsshown(const snapshot& snap, const viewstate& v, std::vector<int>& out);

}  // namespace top
