// Intentionally empty: the tracker library gains its sources part by part.
