package shell;

import java.util.ArrayList;
import java.util.List;

/** The engine's "GetSoundcards" reply read back into card names. */
final class SoundCards {
    private SoundCards() {
    }

    /**
     * The names in card order; names are joined with ',' and a comma inside
     * a name is written "\,". No names for the engine's "no sound devices.".
     */
    static List<String> parse(String reply) {
        List<String> names = new ArrayList<>();
        if (reply == null || reply.isEmpty() || reply.equals("no sound devices.")) {
            return names;
        }
        StringBuilder name = new StringBuilder();
        for (int i = 0; i < reply.length(); i++) {
            char c = reply.charAt(i);
            if (c == '\\' && i + 1 < reply.length() && reply.charAt(i + 1) == ',') {
                name.append(',');
                i++;
            } else if (c == ',') {
                names.add(name.toString());
                name.setLength(0);
            } else {
                name.append(c);
            }
        }
        names.add(name.toString());
        return names;
    }

    /** Whether any card plays somewhere other than ALSA's null device. */
    static boolean anyRealCard(List<String> cards) {
        for (String card : cards) {
            int open = card.indexOf('[');
            int close = card.lastIndexOf(']');
            String driver = open >= 0 && close > open ? card.substring(open + 1, close) : card;
            if (!driver.equals("null")) {
                return true;
            }
        }
        return false;
    }
}
