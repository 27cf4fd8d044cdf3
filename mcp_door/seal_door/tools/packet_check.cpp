/*
 * Turns the engine's packet check into a verdict word and one problem list; unverified steps alone
 * leave failed false, so record_packet still answers with the packet.
 */
#include "mcp_door/seal_door/tools/packet_check.h"

#include "mcp_door/seal_door/core/problems.h"

namespace door {

PacketCheck packet_check(const seal::PacketChecked& checked) {
  PacketCheck out;
  out.failed = !checked.problems.empty() || !checked.manifest_ok;
  DoorProblems problems = door_problems(checked.problems);
  for (const DoorProblem& step : door_problems(checked.unverified)) problems.push_back(step);
  out.record["verdict"] = out.failed ? "FAIL" : !checked.unverified.empty() ? "UNVERIFIED" : "OK";
  out.record["problems"] = problems_json(problems);
  return out;
}

}  // namespace door
