/*
 * Fills paths, addresses and key ids into the card's sentences. The functions only join text: they
 * check nothing and put values in as given, so callers pass them ready to be read.
 */
#include "desktop/pelorin_desktop/witness_switch/switch_words.h"

namespace desktop::pins {

std::string no_folder_line(std::string_view path) {
  return "Pinning cannot start: your key's folder could not be made at " + std::string(path) +
         ". Check that you can write to that folder.";
}

std::string no_key_line(std::string_view path) {
  return "Pinning cannot start: the witness program could not make your key in " + std::string(path) +
         ". Check that you can write to that folder, then try again.";
}

std::string on_line(std::string_view url, std::string_view key) {
  return "Pin to our witness is on. Your pins go to " + std::string(url) + ", signed with your key at " +
         std::string(key) + ".";
}

// Starts with a space so it can directly follow another sentence, such as the one from on_line.
// Dropping the space would run the two together.
std::string new_key_line(std::string_view key) {
  return " Your key at " + std::string(key) +
         " was not there, so a new key was made. This is a new key: it cannot add to the pins of the old one, since "
         "the witness keeps your record's name for the key that first pinned it. Save a copy of this new key.";
}

// For when a key id is known: the sentence names it, so the person can compare it with a record of
// their own.
std::string key_not_checked_line(std::string_view key, std::string_view kid) {
  return " Pelorin cannot yet check that the key at " + std::string(key) +
         " is still the key it made for you (key id " + std::string(kid) +
         "); your next Pin now checks it with the witness.";
}

// The counterpart for when no id is known. It speaks of the key this record is pinned with, since
// Pelorin has no id to claim as its own.
std::string key_not_checked_no_id_line(std::string_view key) {
  return " Pelorin cannot yet check that the key at " + std::string(key) +
         " is the key this record is pinned with; your next Pin now checks it with the witness.";
}

std::string where_key_line(std::string_view key) {
  return "Your key will be kept at " + std::string(key) + ", outside your engine folder.";
}

}  // namespace desktop::pins
