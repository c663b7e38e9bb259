// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_irq_sim_standin.c - gpio-mockup asks for a domain of simulated
 * interrupts at probe; Debian's kernels are built without them (no
 * CONFIG_IRQ_SIM), so the benchmark's gpio-mockup gets this instead: one
 * empty domain, in which no interrupt is ever mapped. Lookups in it find
 * nothing, which gpio-mockup takes as "nobody listens for edges"; the
 * benchmark reads and drives lines and never asks for an interrupt.
 */
#include <linux/device.h>
#include <linux/irq_sim.h>
#include <linux/irqdomain.h>

static struct irq_domain kelo_standin_domain;

struct irq_domain *devm_irq_domain_create_sim(struct device *dev,
					      struct fwnode_handle *fwnode,
					      unsigned int num_irqs)
{
	return &kelo_standin_domain;
}
