// Keeps the table library non-empty until its tables arrive.
