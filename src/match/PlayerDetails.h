// PlayerDetails: the record of one seat of a match, as every device keeps it. The match engine
// prepares one record per possible seat (the largest private room) and indexes them by seat;
// only the first NumberOfPlayers records take part in a match.
// Limits: plain data; the match engine and the networking layer are the only writers.
#pragma once

#include <optional>
#include <string>

namespace varn {

struct PlayerDetails {
    int ID = 0;                   // the seat number
    std::string Name;             // display name
    std::string Photo;            // the avatar picture (asset path of a guest avatar)
    int PhotoID = 0;              // the avatar number the picture was taken from
    int Score = 0;                // rounds won in this match
    bool IsAI = false;            // played by the computer (a filled seat or a player who left)
    bool IsProfileSetup = false;  // the details were applied; later details are ignored
    bool IsReadyForMatch = false;
    std::string BackendID;  // empty for computer seats
    // The seat's participant in the room's voice channel, once it has joined it.
    std::optional<std::string> VoiceParticipant;
    bool Muted = false;  // muted on this device (for the local seat: its own microphone)
};

}  // namespace varn
