// Dr. Brix's conversation engine.
#pragma once

struct conversation_state {
    int insult_count = 0;    // survives leaving and re-entering within a visit
};
extern conversation_state talk;

// Runs the conversation until the player leaves it.
void run_conversation();
