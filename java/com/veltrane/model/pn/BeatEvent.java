package com.veltrane.model.pn;

/**
 * One beat found by the engine's beat analysis. The engine builds these
 * itself: it calls the no-argument constructor and the three setters by
 * name, so their names and {@code double} parameters must stay as they are.
 */
public class BeatEvent {
    private double keyDown;
    private double scoreBeat;
    private double salience;

    /** An event with every value 0; the engine fills it through the setters. */
    public BeatEvent() {
    }

    /**
     * Sets the beat's time.
     *
     * @param keyDown milliseconds from the start of the file
     */
    public void setKeyDown(double keyDown) {
        this.keyDown = keyDown;
    }

    /**
     * Sets the beat's place in its bar.
     *
     * @param scoreBeat 1..4, 1 the downbeat (the music taken as 4/4)
     */
    public void setScoreBeat(double scoreBeat) {
        this.scoreBeat = scoreBeat;
    }

    /**
     * Sets the onset strength at the beat.
     *
     * @param salience 0..1, 1 the strongest beat of the song, 0 nothing sounding there
     */
    public void setSalience(double salience) {
        this.salience = salience;
    }

    /**
     * The beat's time.
     *
     * @return milliseconds from the start of the file
     */
    public double getKeyDown() {
        return keyDown;
    }

    /**
     * The beat's place in its bar.
     *
     * @return 1..4, 1 the downbeat
     */
    public double getScoreBeat() {
        return scoreBeat;
    }

    /**
     * The onset strength at the beat.
     *
     * @return 0..1, 1 the strongest beat of the song
     */
    public double getSalience() {
        return salience;
    }

    @Override
    public String toString() {
        return "BeatEvent[keyDown=" + keyDown + ", scoreBeat=" + scoreBeat + ", salience=" + salience + "]";
    }
}
