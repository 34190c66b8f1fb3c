/*
 * Creates one normaliser per system group and works out its bypass from the switch and the group's
 * use. The systems must exist and the lists be empty before units are added, as InitPlayer
 * arranges.
 */
#include "master/master_normalize.hpp"

#include "engine/errcheck.hpp"
#include "master/system_groups.hpp"

bool g_bMasterNormalize = false;

void addMasterNormalizeUnits() {
  // A switch left on before a clean-up does not carry over.
  g_bMasterNormalize = false;
  forEachSystemGroup([](int first, int end) {
    FMOD::System *system = g_Systems[first];
    if (!system) return;
    FMOD::DSP *unit = nullptr;
    ERRCHECK_AS("addMasterNormalizeUnits", system->createDSPByType(FMOD_DSP_TYPE_NORMALIZE, &unit));
    if (!unit) return;
    // Bypassed before it joins the bus, so that not one block is normalised
    // before the DJ asks for it.
    ERRCHECK_AS("addMasterNormalizeUnits", unit->setBypass(true));
    FMOD::ChannelGroup *master = nullptr;
    ERRCHECK_AS("addMasterNormalizeUnits", system->getMasterChannelGroup(&master));
    if (master) ERRCHECK_AS("addMasterNormalizeUnits", master->addDSP(unit, nullptr));
    ERRCHECK_AS("addMasterNormalizeUnits", unit->setActive(true));
    // One shared unit under every card, to be released once per group.
    for (int card = first; card < end; ++card) g_masterNormalizeList[card].push_back(unit);
  });
}

void applyMasterNormalizeBypass(int first, int end) {
  FMOD::DSP *unit = groupUnit(g_masterNormalizeList, first);
  if (!unit) return;
  // Worked out afresh from both conditions, so callers may repeat it freely.
  ERRCHECK_HERE(unit->setBypass(!(g_bMasterNormalize && systemGroupInUse(first, end))));
}
